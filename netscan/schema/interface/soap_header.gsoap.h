// soapcpp2 input: the standard types the device services need besides their own schemas:
// the SOAP header (WS-Security UsernameToken, WS-Addressing), the XOP/MTOM-capable base64Binary
// and the xsd:time text. Declared here rather than imported from gSOAP's wsse.h/wsa5.h because those
// make wsa:Action mustUnderstand and pull in SAML, which the devices neither send nor expect.

//gsoap wsse schema namespace: http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd
//gsoap wsse schema form: qualified
//gsoap wsa schema namespace: http://www.w3.org/2005/08/addressing
//gsoap wsa schema form: qualified
//gsoap discovery schema namespace: http://schemas.xmlsoap.org/ws/2005/04/discovery
//gsoap discovery schema form: qualified
//gsoap eventing schema namespace: http://schemas.xmlsoap.org/ws/2004/08/eventing
//gsoap eventing schema form: qualified
//gsoap xop schema namespace: http://www.w3.org/2004/08/xop/include

// xsd:time travels as its lexical form.
typedef std::string xsd__time;

// base64 content; id, type and options carry an MTOM attachment when the peer sends xop:Include.
class xsd__base64Binary {
 public:
    unsigned char *__ptr;
    int __size;
    char *id;
    char *type;
    char *options;
};

struct _wsse__UsernameToken {
    char *Username;
};

struct _wsse__Security {
    struct _wsse__UsernameToken *UsernameToken;
};

struct wsa__RelatesToType {
    char *__item;
    @char *RelationshipType;
};

struct wsa__EndpointReferenceType {
    char *Address;
};

struct discovery__AppSequenceType {
    @unsigned int InstanceId 1;
    @char *SequenceId;
    @unsigned int MessageNumber 1;
};

// Ten fields in this order; only wsse:Security (must be understood) and wsa:Action are ever set.
struct SOAP_ENV__Header {
    mustUnderstand struct _wsse__Security *wsse__Security 0;
    char *wsa__MessageID 0;
    struct wsa__RelatesToType *wsa__RelatesTo 0;
    struct wsa__EndpointReferenceType *wsa__From 0;
    struct wsa__EndpointReferenceType *wsa__ReplyTo 0;
    struct wsa__EndpointReferenceType *wsa__FaultTo 0;
    char *wsa__To 0;
    char *wsa__Action 0;
    struct discovery__AppSequenceType *discovery__AppSequence 0;
    char *eventing__Identifier 0;
};

// The detail of a SOAP fault: the authentication service's fault record when the device sends one,
// any other typed element through the type registry, and the rest kept as text.
class zrauth__FAULT_USCOREDETAIL_USCOREENTRY;
struct SOAP_ENV__Detail {
    zrauth__FAULT_USCOREDETAIL_USCOREENTRY *zrauth__FAULT_USCOREDETAIL_USCOREENTRY_ 0;
    int __type;
    void *fault;
    char *__any;
};
