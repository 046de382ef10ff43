// The profile store's exports: XMLSCN_* for profile lists, XMLSCNLST_* for capability lists.
// Every function checks its handle and pointers first and lets nothing be thrown past it.
#include <cstring>
#include <new>
#include <string_view>

#include "platform/base/export.h"
#include "scanui/profiles/bad_file_copy.h"
#include "scanui/profiles/config_file_handler.h"
#include "scanui/profiles/dev_list_file_handler.h"
#include "scanui/profiles/include/acqpanel_store.h"

namespace {

using oramektwain::BaseFileHandler;
using oramektwain::ConfigFileHandler;
using oramektwain::DevListFileHandler;

// Open stores a BaseFileHandler pointer in the handle, so the void pointer must return to that
// type before the downcast. The kind is not checked: the handle must come from XMLSCN_Open.
ConfigFileHandler* ProfileList(XmlScnHandle handle) {
  return static_cast<ConfigFileHandler*>(static_cast<BaseFileHandler*>(handle));
}

// Runs the body of an export and turns whatever it throws into the given result code, since
// callers on the C side cannot handle C++ exceptions.
template <typename Call>
int32_t Guarded(int32_t on_exception, Call call) {
  try {
    return call();
  } catch (...) {
    return on_exception;
  }
}

// Loads a profile list. A missing file becomes the empty list; a file that is not XML or breaks
// the schema is first copied aside (<file>.bad), then replaced by the empty list. A list that
// cannot be read, a schema that cannot be loaded or a copy that fails leaves the file untouched.
bool LoadProfileList(ConfigFileHandler& handler, std::u16string_view list_path, std::u16string_view schema_path) {
  if (handler.LoadAndValidate(list_path, schema_path)) {
    return true;
  }
  switch (handler.load_failure()) {
    case BaseFileHandler::LoadFailure::kMissing:
      return handler.CreateEmptyDocument(list_path);
    case BaseFileHandler::LoadFailure::kBroken:
      // The short-circuit keeps the order: without a successful copy the empty document is not
      // created.
      return oramektwain::CopyAside(list_path) && handler.CreateEmptyDocument(list_path);
    default:
      return false;
  }
}

// The opening steps shared by both list kinds; `load` supplies the part that differs. The caller's
// handle is written only after every step succeeded, and until then the unique_ptr frees the
// handler on an early return or an exception.
template <typename Handler, typename Load>
int32_t Open(const char16_t* path, const char16_t* schema, XmlScnHandle* out, Load load) {
  if (path == nullptr || schema == nullptr || out == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  // The nothrow form reports a failed allocation as null, so it gets its own result code instead
  // of the general one from Guarded.
  std::unique_ptr<Handler> handler(new (std::nothrow) Handler());
  if (handler == nullptr) {
    return XMLSCN_NO_MEMORY;
  }
  if (!handler->MakeXmlObjects()) {
    return XMLSCN_NO_XML_ENGINE;
  }
  if (!load(*handler, std::u16string_view(path), std::u16string_view(schema))) {
    return XMLSCN_OPEN_FAILED;
  }
  *out = static_cast<BaseFileHandler*>(handler.release());
  return XMLSCN_OK;
}

}  // namespace

extern "C" {

ZR_VISIBLE int32_t XMLSCN_Open(const char16_t* list_path, const char16_t* schema_path, XmlScnHandle* handle) {
  return Guarded(XMLSCN_OPEN_FAILED, [&] {
    return Open<ConfigFileHandler>(list_path, schema_path, handle,
                                   [](ConfigFileHandler& handler, std::u16string_view list, std::u16string_view schema) {
                                     // The records are read as part of opening, so a document that
                                     // loads but cannot be read also gives XMLSCN_OPEN_FAILED.
                                     return LoadProfileList(handler, list, schema) && handler.ScanConfigReader();
                                   });
  });
}

ZR_VISIBLE intptr_t XMLSCN_GetSize(XmlScnHandle handle) {
  if (handle == nullptr) {
    // Returned through the same channel as a size, so a caller cannot tell it from a list of three
    // entries and has to rule out a null handle itself.
    return XMLSCN_BAD_ARGUMENT;
  }
  return static_cast<intptr_t>(ProfileList(handle)->list().size());
}

ZR_VISIBLE int32_t XMLSCN_ReadSet(XmlScnHandle handle, uint32_t index, ScanConfig* config) {
  // The null tests come first because the size test already goes through the handle. The index is
  // unsigned, so one comparison covers the whole range.
  if (handle == nullptr || config == nullptr || index >= ProfileList(handle)->list().size()) {
    return XMLSCN_BAD_ARGUMENT;
  }
  // The caller gets a copy of its own; changing it affects the list only through XMLSCN_UpdateSet
  // or XMLSCN_Add.
  std::memcpy(config, &ProfileList(handle)->list()[index], sizeof(ScanConfig));
  return XMLSCN_OK;
}

ZR_VISIBLE int32_t XMLSCN_Read(void) { return XMLSCN_OK; }
ZR_VISIBLE int32_t XMLSCN_Update(void) { return XMLSCN_Read(); }

ZR_VISIBLE int32_t XMLSCN_UpdateSet(XmlScnHandle handle, int32_t index, const ScanConfig* config) {
  if (handle == nullptr || config == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  return Guarded(XMLSCN_BAD_ARGUMENT, [&] {
    // A negative index is passed on as it is, and ReplaceConfig takes it as the first entry.
    return ProfileList(handle)->ReplaceConfig(index, *config) ? XMLSCN_OK : XMLSCN_BAD_ARGUMENT;
  });
}

ZR_VISIBLE int32_t XMLSCN_Add(XmlScnHandle handle, ScanConfig* config) {
  if (handle == nullptr || config == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  return Guarded(XMLSCN_BAD_ARGUMENT,
                 [&] { return ProfileList(handle)->AddConfig(config) ? XMLSCN_OK : XMLSCN_BAD_ARGUMENT; });
}

ZR_VISIBLE int32_t XMLSCN_Delete(XmlScnHandle handle, int32_t index) {
  if (handle == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  return Guarded(XMLSCN_BAD_ARGUMENT, [&] {
    // The cast turns -1 into 4294967295, which DeleteConfig refuses as outside the list; a
    // negative index here does not mean the first entry as it does in XMLSCN_UpdateSet.
    return ProfileList(handle)->DeleteConfig(static_cast<uint32_t>(index)) ? XMLSCN_OK : XMLSCN_BAD_ARGUMENT;
  });
}

ZR_VISIBLE int32_t XMLSCN_Save(XmlScnHandle handle, const char16_t* path) {
  if (handle == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  return Guarded(XMLSCN_SAVE_FAILED, [&] {
    // A null path must not reach the string_view constructor, which would look for its terminator;
    // it becomes an empty view, so null and empty act alike.
    const std::u16string_view target = path != nullptr ? std::u16string_view(path) : std::u16string_view();
    return static_cast<BaseFileHandler*>(handle)->SaveDocument(target) ? XMLSCN_OK : XMLSCN_SAVE_FAILED;
  });
}

ZR_VISIBLE int32_t XMLSCN_Close(XmlScnHandle handle) {
  if (handle == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  // The destructor is virtual, so deleting through the base works for handles of both kinds.
  // Capability records already handed out belong to the library and outlive the handle.
  delete static_cast<BaseFileHandler*>(handle);
  return XMLSCN_OK;
}
ZR_VISIBLE int32_t XMLSCNLST_Close(XmlScnHandle handle) { return XMLSCN_Close(handle); }

ZR_VISIBLE int32_t XMLSCNLST_Open(const char16_t* capability_path, const char16_t* schema_path,
                                  XmlScnHandle* handle) {
  return Guarded(XMLSCN_OPEN_FAILED, [&] {
    return Open<DevListFileHandler>(
        capability_path, schema_path, handle,
        [](DevListFileHandler& handler, std::u16string_view path, std::u16string_view schema) {
          // Only loads and validates; a missing or broken capability file fails the open and is
          // not replaced by an empty one. The record is built later, in XMLSCNLST_Read.
          return handler.LoadAndValidate(path, schema);
        });
  });
}

ZR_VISIBLE int32_t XMLSCNLST_Read(XmlScnHandle handle, DeviceCapability** capability) {
  if (handle == nullptr || capability == nullptr) {
    return XMLSCN_BAD_ARGUMENT;
  }
  // The handle must come from XMLSCNLST_Open, as the downcast does not check its kind.
  auto* handler = static_cast<DevListFileHandler*>(static_cast<BaseFileHandler*>(handle));
  return Guarded(XMLSCN_NO_CAPABILITY, [&] {
    // Each call reads the document again and yields a new record, while pointers from earlier
    // calls stay valid. On failure the caller's pointer is left as it was.
    if (!handler->DevListReader() || handler->current() == nullptr) {
      return XMLSCN_NO_CAPABILITY;
    }
    *capability = handler->current();
    return XMLSCN_OK;
  });
}

}  // extern "C"
