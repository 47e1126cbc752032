// Declarations of the update service's messages and records. soapcpp2 generates
// the records, their serializers and the client proxy MyServiceClassSoapProxy
// from this file at build time; it is not compiled as C++ itself.

//gsoap ns1 schema namespace: http://microsoft.com/wsdl/types/
//gsoap ns1 schema elementForm: qualified
//gsoap ns1 schema attributeForm: unqualified

//gsoap tempuri schema namespace: http://tempuri.org/
//gsoap tempuri schema elementForm: qualified
//gsoap tempuri schema attributeForm: unqualified

//gsoap tempuri service name: MyServiceClassSoap
//gsoap tempuri service type: MyServiceClassSoap
//gsoap tempuri service port: http://127.0.0.1:8080/myservice.asmx
//gsoap tempuri service namespace: http://tempuri.org/
//gsoap tempuri service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tempuri service style: document
//gsoap tempuri service encoding: literal

#include <vector>
template <class T> class std::vector;

// Simple types of the data-types namespace.
typedef std::wstring ns1__guid "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}";
typedef unsigned short ns1__char;

// The schema's other simple types that no message uses: declared so that the element
// dispatcher reads (and the put entry points write) every simple type of the service.
typedef bool xsd__boolean;
typedef LONG64 xsd__long;

class xsd__base64Binary
{
 public:
  unsigned char *__ptr;
  int __size;
  char *id;
  char *type;
  char *options;
};

class tempuri__ArrayOfModelUpdate;
class tempuri__ArrayOfBanner;

// Records of the answers.
class tempuri__ResultRecord
{
 public:
  std::wstring MapCodeName 0;
  std::wstring MapCodeID 0;
  std::wstring CarBrand 0;
  std::wstring ReleaseName 0;
  tempuri__ArrayOfModelUpdate *UpdateFiles 0;
  struct soap *soap;
};

class tempuri__ArrayOfModelUpdate
{
 public:
  std::vector<class tempuri__ModelUpdate *> ModelUpdate 0;
  struct soap *soap;
};

class tempuri__ModelUpdate
{
 public:
  std::wstring CarModel 0;
  std::wstring Url 0;
  int Size 1;
  std::wstring Md5hash 0;
  struct soap *soap;
};

class tempuri__LatestUpdate
{
 public:
  std::wstring LatestUpdateVersion 0;
  std::wstring LatestUpdatorVersion 0;
  struct soap *soap;
};

class tempuri__NewsList
{
 public:
  std::wstring Title 0;
  std::wstring NewsURL 0;
  tempuri__ArrayOfBanner *Banners 0;
  struct soap *soap;
};

class tempuri__ArrayOfBanner
{
 public:
  std::vector<class tempuri__Banner *> Banner 0;
  struct soap *soap;
};

class tempuri__Banner
{
 public:
  std::wstring URL 0;
  struct soap *soap;
};

class tempuri__ArrayOfModelFilesList
{
 public:
  std::vector<class tempuri__ModelFilesList *> ModelFilesList 0;
  struct soap *soap;
};

class tempuri__ModelFilesList
{
 public:
  std::wstring ModelName 0;
  std::wstring Version 0;
  time_t ModelDate 1;
  std::wstring Filename 0;
  xsd__base64Binary *Content 0;
  struct soap *soap;
};

// Request and answer messages, one pair per operation.
class _tempuri__GetLicContents
{
 public:
  std::wstring LicName 0;
  std::wstring LicContent 0;
  std::wstring UserName 0;
  std::wstring Password 0;
  std::wstring Type 0;
  struct soap *soap;
};

class _tempuri__GetLicContentsResponse
{
 public:
  tempuri__ResultRecord *GetLicContentsResult 0;
  struct soap *soap;
};

class _tempuri__GetLatestUpdate
{
 public:
  struct soap *soap;
};

class _tempuri__GetLatestUpdateResponse
{
 public:
  tempuri__LatestUpdate *GetLatestUpdateResult 0;
  struct soap *soap;
};

class _tempuri__GetNewsList
{
 public:
  struct soap *soap;
};

class _tempuri__GetNewsListResponse
{
 public:
  tempuri__NewsList *GetNewsListResult 0;
  struct soap *soap;
};

class _tempuri__GetNewsListdorvale
{
 public:
  struct soap *soap;
};

class _tempuri__GetNewsListdorvaleResponse
{
 public:
  tempuri__NewsList *GetNewsListdorvaleResult 0;
  struct soap *soap;
};

class _tempuri__GetNews_USCOREBannerByAgent
{
 public:
  int id 1;
  struct soap *soap;
};

class _tempuri__GetNews_USCOREBannerByAgentResponse
{
 public:
  tempuri__NewsList *GetNews_USCOREBannerByAgentResult 0;
  struct soap *soap;
};

class _tempuri__Insert_USCORElog
{
 public:
  std::wstring Text 0;
  std::wstring OS 0;
  std::wstring Signature 0;
  std::wstring SystemSign 0;
  struct soap *soap;
};

class _tempuri__Insert_USCORElogResponse
{
 public:
  int Insert_USCORElogResult 1;
  struct soap *soap;
};

class _tempuri__Insert_USCORElogNew
{
 public:
  std::wstring Text 0;
  std::wstring OS 0;
  std::wstring Signature 0;
  std::wstring SystemSign 0;
  struct soap *soap;
};

class _tempuri__Insert_USCORElogNewResponse
{
 public:
  int Insert_USCORElogNewResult 1;
  struct soap *soap;
};

class _tempuri__GetModelFiles
{
 public:
  struct soap *soap;
};

class _tempuri__GetModelFilesResponse
{
 public:
  tempuri__ArrayOfModelFilesList *GetModelFilesResult 0;
  struct soap *soap;
};

class _tempuri__NewOperation
{
 public:
  std::wstring hostOs 0;
  ns1__guid hostMachineId 1;
  int operationType 1;
  struct soap *soap;
};

class _tempuri__NewOperationResponse
{
 public:
  ns1__guid NewOperationResult 1;
  struct soap *soap;
};

class _tempuri__MarkSuccess
{
 public:
  ns1__guid operationId 1;
  struct soap *soap;
};

class _tempuri__MarkSuccessResponse
{
 public:
  struct soap *soap;
};

class _tempuri__MarkFailed
{
 public:
  ns1__guid operationId 1;
  std::wstring callStack 0;
  std::wstring friendlyMessage 0;
  std::wstring detailedMessage 0;
  int errorCode 1;
  struct soap *soap;
};

class _tempuri__MarkFailedResponse
{
 public:
  struct soap *soap;
};

// The service's first binding.
//gsoap tempuri service method-action: GetLicContents http://tempuri.org/GetLicContents
int __tempuri__GetLicContents(_tempuri__GetLicContents *tempuri__GetLicContents, _tempuri__GetLicContentsResponse &tempuri__GetLicContentsResponse);
//gsoap tempuri service method-action: GetLatestUpdate http://tempuri.org/GetLatestUpdate
int __tempuri__GetLatestUpdate(_tempuri__GetLatestUpdate *tempuri__GetLatestUpdate, _tempuri__GetLatestUpdateResponse &tempuri__GetLatestUpdateResponse);
//gsoap tempuri service method-action: GetNewsList http://tempuri.org/GetNewsList
int __tempuri__GetNewsList(_tempuri__GetNewsList *tempuri__GetNewsList, _tempuri__GetNewsListResponse &tempuri__GetNewsListResponse);
//gsoap tempuri service method-action: GetNewsListdorvale http://tempuri.org/GetNewsListdorvale
int __tempuri__GetNewsListdorvale(_tempuri__GetNewsListdorvale *tempuri__GetNewsListdorvale, _tempuri__GetNewsListdorvaleResponse &tempuri__GetNewsListdorvaleResponse);
//gsoap tempuri service method-action: GetNews_USCOREBannerByAgent http://tempuri.org/GetNews_BannerByAgent
int __tempuri__GetNews_USCOREBannerByAgent(_tempuri__GetNews_USCOREBannerByAgent *tempuri__GetNews_USCOREBannerByAgent, _tempuri__GetNews_USCOREBannerByAgentResponse &tempuri__GetNews_USCOREBannerByAgentResponse);
//gsoap tempuri service method-action: Insert_USCORElog http://tempuri.org/Insert_log
int __tempuri__Insert_USCORElog(_tempuri__Insert_USCORElog *tempuri__Insert_USCORElog, _tempuri__Insert_USCORElogResponse &tempuri__Insert_USCORElogResponse);
//gsoap tempuri service method-action: Insert_USCORElogNew http://tempuri.org/Insert_logNew
int __tempuri__Insert_USCORElogNew(_tempuri__Insert_USCORElogNew *tempuri__Insert_USCORElogNew, _tempuri__Insert_USCORElogNewResponse &tempuri__Insert_USCORElogNewResponse);
//gsoap tempuri service method-action: GetModelFiles http://tempuri.org/GetModelFiles
int __tempuri__GetModelFiles(_tempuri__GetModelFiles *tempuri__GetModelFiles, _tempuri__GetModelFilesResponse &tempuri__GetModelFilesResponse);
//gsoap tempuri service method-action: NewOperation http://tempuri.org/NewOperation
int __tempuri__NewOperation(_tempuri__NewOperation *tempuri__NewOperation, _tempuri__NewOperationResponse &tempuri__NewOperationResponse);
//gsoap tempuri service method-action: MarkSuccess http://tempuri.org/MarkSuccess
int __tempuri__MarkSuccess(_tempuri__MarkSuccess *tempuri__MarkSuccess, _tempuri__MarkSuccessResponse &tempuri__MarkSuccessResponse);
//gsoap tempuri service method-action: MarkFailed http://tempuri.org/MarkFailed
int __tempuri__MarkFailed(_tempuri__MarkFailed *tempuri__MarkFailed, _tempuri__MarkFailedResponse &tempuri__MarkFailedResponse);

// The second binding: the same operations, the same bytes on the wire.
//gsoap tempuri service method-action: GetLicContents_ http://tempuri.org/GetLicContents
int __tempuri__GetLicContents_(_tempuri__GetLicContents *tempuri__GetLicContents, _tempuri__GetLicContentsResponse &tempuri__GetLicContentsResponse);
//gsoap tempuri service method-action: GetLatestUpdate_ http://tempuri.org/GetLatestUpdate
int __tempuri__GetLatestUpdate_(_tempuri__GetLatestUpdate *tempuri__GetLatestUpdate, _tempuri__GetLatestUpdateResponse &tempuri__GetLatestUpdateResponse);
//gsoap tempuri service method-action: GetNewsList_ http://tempuri.org/GetNewsList
int __tempuri__GetNewsList_(_tempuri__GetNewsList *tempuri__GetNewsList, _tempuri__GetNewsListResponse &tempuri__GetNewsListResponse);
//gsoap tempuri service method-action: GetNewsListdorvale_ http://tempuri.org/GetNewsListdorvale
int __tempuri__GetNewsListdorvale_(_tempuri__GetNewsListdorvale *tempuri__GetNewsListdorvale, _tempuri__GetNewsListdorvaleResponse &tempuri__GetNewsListdorvaleResponse);
//gsoap tempuri service method-action: GetNews_USCOREBannerByAgent_ http://tempuri.org/GetNews_BannerByAgent
int __tempuri__GetNews_USCOREBannerByAgent_(_tempuri__GetNews_USCOREBannerByAgent *tempuri__GetNews_USCOREBannerByAgent, _tempuri__GetNews_USCOREBannerByAgentResponse &tempuri__GetNews_USCOREBannerByAgentResponse);
//gsoap tempuri service method-action: Insert_USCORElog_ http://tempuri.org/Insert_log
int __tempuri__Insert_USCORElog_(_tempuri__Insert_USCORElog *tempuri__Insert_USCORElog, _tempuri__Insert_USCORElogResponse &tempuri__Insert_USCORElogResponse);
//gsoap tempuri service method-action: Insert_USCORElogNew_ http://tempuri.org/Insert_logNew
int __tempuri__Insert_USCORElogNew_(_tempuri__Insert_USCORElogNew *tempuri__Insert_USCORElogNew, _tempuri__Insert_USCORElogNewResponse &tempuri__Insert_USCORElogNewResponse);
//gsoap tempuri service method-action: GetModelFiles_ http://tempuri.org/GetModelFiles
int __tempuri__GetModelFiles_(_tempuri__GetModelFiles *tempuri__GetModelFiles, _tempuri__GetModelFilesResponse &tempuri__GetModelFilesResponse);
//gsoap tempuri service method-action: NewOperation_ http://tempuri.org/NewOperation
int __tempuri__NewOperation_(_tempuri__NewOperation *tempuri__NewOperation, _tempuri__NewOperationResponse &tempuri__NewOperationResponse);
//gsoap tempuri service method-action: MarkSuccess_ http://tempuri.org/MarkSuccess
int __tempuri__MarkSuccess_(_tempuri__MarkSuccess *tempuri__MarkSuccess, _tempuri__MarkSuccessResponse &tempuri__MarkSuccessResponse);
//gsoap tempuri service method-action: MarkFailed_ http://tempuri.org/MarkFailed
int __tempuri__MarkFailed_(_tempuri__MarkFailed *tempuri__MarkFailed, _tempuri__MarkFailedResponse &tempuri__MarkFailedResponse);
