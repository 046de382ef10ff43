/*
 * Copies the scenario's service information into a response; a template, because the services have
 * response classes of their own.
 */
#pragma once

#include "soapH.h"
#include "testing/devicesim/scenario.h"

namespace zr::devicesim {

// The get_service_information answer, alike in all three services.
template <class Response>
void FillServiceInformation(soap* ctx, const ServiceInformation& info, Response& response) {
  response.information = info.information;
  // The pointer members are allocated in ctx, which owns them until it is cleaned up.
  response.version = soap_new_std__string(ctx);
  *response.version = info.version;
  response.release_USCOREdate = soap_new_std__string(ctx);
  *response.release_USCOREdate = info.release_date;
  response.model_USCOREname = soap_new_std__string(ctx);
  *response.model_USCOREname = info.model_name;
}

}  // namespace zr::devicesim
