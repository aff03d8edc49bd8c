// Numeric NodeIds (namespace 0) of the structures the codec knows: their DataType and the
// DefaultBinary encoding that an ExtensionObject or a service message carries as type id; and
// the well-known nodes the client's users read (values from the OPC UA NodeIds table).
#pragma once

#include <cstdint>

namespace UaStack {

// Each structure has a pair of constants: its DataType node and its DefaultBinary encoding node. A
// binary body or service message names the encoding id, not the DataType id, so comparing a
// received type id with the wrong member of a pair never matches. For RequestHeader the DataType
// is 389 and the encoding 391.
constexpr std::uint32_t OpcUaId_RequestHeader = 389;
constexpr std::uint32_t OpcUaId_RequestHeader_Encoding_DefaultBinary = 391;
constexpr std::uint32_t OpcUaId_ResponseHeader = 392;
constexpr std::uint32_t OpcUaId_ResponseHeader_Encoding_DefaultBinary = 394;
// In this pair, as in most pairs here, the encoding id is the DataType id plus 2: ServiceFault is
// 395, so its encoding is 397. The pairs near the end of the list show that this rule does not
// hold for every type.
constexpr std::uint32_t OpcUaId_ServiceFault = 395;
constexpr std::uint32_t OpcUaId_ServiceFault_Encoding_DefaultBinary = 397;
// The open and close requests and responses each have their own pair, so a request id never equals
// a response id. For example, OpenSecureChannelRequest encodes as 446 and
// OpenSecureChannelResponse as 449.
constexpr std::uint32_t OpcUaId_ChannelSecurityToken = 441;
constexpr std::uint32_t OpcUaId_ChannelSecurityToken_Encoding_DefaultBinary = 443;
constexpr std::uint32_t OpcUaId_OpenSecureChannelRequest = 444;
constexpr std::uint32_t OpcUaId_OpenSecureChannelRequest_Encoding_DefaultBinary = 446;
constexpr std::uint32_t OpcUaId_OpenSecureChannelResponse = 447;
constexpr std::uint32_t OpcUaId_OpenSecureChannelResponse_Encoding_DefaultBinary = 449;
constexpr std::uint32_t OpcUaId_CloseSecureChannelRequest = 450;
constexpr std::uint32_t OpcUaId_CloseSecureChannelRequest_Encoding_DefaultBinary = 452;
constexpr std::uint32_t OpcUaId_CloseSecureChannelResponse = 453;
constexpr std::uint32_t OpcUaId_CloseSecureChannelResponse_Encoding_DefaultBinary = 455;
// The constants are not in numeric order, since 308 follows 455. Any lookup must therefore match
// an id by value and not by its position or neighbours in this list.
constexpr std::uint32_t OpcUaId_ApplicationDescription = 308;
constexpr std::uint32_t OpcUaId_ApplicationDescription_Encoding_DefaultBinary = 310;
constexpr std::uint32_t OpcUaId_UserTokenPolicy = 304;
constexpr std::uint32_t OpcUaId_UserTokenPolicy_Encoding_DefaultBinary = 306;
constexpr std::uint32_t OpcUaId_EndpointDescription = 312;
constexpr std::uint32_t OpcUaId_EndpointDescription_Encoding_DefaultBinary = 314;
constexpr std::uint32_t OpcUaId_GetEndpointsRequest = 426;
constexpr std::uint32_t OpcUaId_GetEndpointsRequest_Encoding_DefaultBinary = 428;
constexpr std::uint32_t OpcUaId_GetEndpointsResponse = 429;
constexpr std::uint32_t OpcUaId_GetEndpointsResponse_Encoding_DefaultBinary = 431;
constexpr std::uint32_t OpcUaId_SignatureData = 456;
constexpr std::uint32_t OpcUaId_SignatureData_Encoding_DefaultBinary = 458;
constexpr std::uint32_t OpcUaId_SignedSoftwareCertificate = 344;
constexpr std::uint32_t OpcUaId_SignedSoftwareCertificate_Encoding_DefaultBinary = 346;
constexpr std::uint32_t OpcUaId_CreateSessionRequest = 459;
constexpr std::uint32_t OpcUaId_CreateSessionRequest_Encoding_DefaultBinary = 461;
constexpr std::uint32_t OpcUaId_CreateSessionResponse = 462;
constexpr std::uint32_t OpcUaId_CreateSessionResponse_Encoding_DefaultBinary = 464;
// The four identity token types share their names with entries in the known-structure table of
// ExtensionObjectCodec.cpp. Their encoding ids are 321, 324, 327 and 940.
constexpr std::uint32_t OpcUaId_AnonymousIdentityToken = 319;
constexpr std::uint32_t OpcUaId_AnonymousIdentityToken_Encoding_DefaultBinary = 321;
constexpr std::uint32_t OpcUaId_UserNameIdentityToken = 322;
constexpr std::uint32_t OpcUaId_UserNameIdentityToken_Encoding_DefaultBinary = 324;
constexpr std::uint32_t OpcUaId_X509IdentityToken = 325;
constexpr std::uint32_t OpcUaId_X509IdentityToken_Encoding_DefaultBinary = 327;
// IssuedIdentityToken lies outside the 3xx range of the other tokens (938 and 940), but it still
// follows the plus-2 rule.
constexpr std::uint32_t OpcUaId_IssuedIdentityToken = 938;
constexpr std::uint32_t OpcUaId_IssuedIdentityToken_Encoding_DefaultBinary = 940;
constexpr std::uint32_t OpcUaId_ActivateSessionRequest = 465;
constexpr std::uint32_t OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary = 467;
constexpr std::uint32_t OpcUaId_ActivateSessionResponse = 468;
constexpr std::uint32_t OpcUaId_ActivateSessionResponse_Encoding_DefaultBinary = 470;
constexpr std::uint32_t OpcUaId_CloseSessionRequest = 471;
constexpr std::uint32_t OpcUaId_CloseSessionRequest_Encoding_DefaultBinary = 473;
constexpr std::uint32_t OpcUaId_CloseSessionResponse = 474;
constexpr std::uint32_t OpcUaId_CloseSessionResponse_Encoding_DefaultBinary = 476;
// The element structures ReadValueId (626) and WriteValue (668) have their own encoding ids, 628
// and 670. These are separate from the ids of the requests that carry them.
constexpr std::uint32_t OpcUaId_ReadValueId = 626;
constexpr std::uint32_t OpcUaId_ReadValueId_Encoding_DefaultBinary = 628;
constexpr std::uint32_t OpcUaId_ReadRequest = 629;
constexpr std::uint32_t OpcUaId_ReadRequest_Encoding_DefaultBinary = 631;
constexpr std::uint32_t OpcUaId_ReadResponse = 632;
constexpr std::uint32_t OpcUaId_ReadResponse_Encoding_DefaultBinary = 634;
constexpr std::uint32_t OpcUaId_WriteValue = 668;
constexpr std::uint32_t OpcUaId_WriteValue_Encoding_DefaultBinary = 670;
constexpr std::uint32_t OpcUaId_WriteRequest = 671;
constexpr std::uint32_t OpcUaId_WriteRequest_Encoding_DefaultBinary = 673;
constexpr std::uint32_t OpcUaId_WriteResponse = 674;
constexpr std::uint32_t OpcUaId_WriteResponse_Encoding_DefaultBinary = 676;
// In the browse family, each DataType still maps to its id plus 2 (for example, BrowseDescription
// 514 to 516). The gaps between consecutive types vary, so the next type's id cannot be computed
// from the previous one.
constexpr std::uint32_t OpcUaId_ViewDescription = 511;
constexpr std::uint32_t OpcUaId_ViewDescription_Encoding_DefaultBinary = 513;
constexpr std::uint32_t OpcUaId_BrowseDescription = 514;
constexpr std::uint32_t OpcUaId_BrowseDescription_Encoding_DefaultBinary = 516;
constexpr std::uint32_t OpcUaId_ReferenceDescription = 518;
constexpr std::uint32_t OpcUaId_ReferenceDescription_Encoding_DefaultBinary = 520;
constexpr std::uint32_t OpcUaId_BrowseResult = 522;
constexpr std::uint32_t OpcUaId_BrowseResult_Encoding_DefaultBinary = 524;
constexpr std::uint32_t OpcUaId_BrowseRequest = 525;
constexpr std::uint32_t OpcUaId_BrowseRequest_Encoding_DefaultBinary = 527;
constexpr std::uint32_t OpcUaId_BrowseResponse = 528;
constexpr std::uint32_t OpcUaId_BrowseResponse_Encoding_DefaultBinary = 530;
constexpr std::uint32_t OpcUaId_BrowseNextRequest = 531;
constexpr std::uint32_t OpcUaId_BrowseNextRequest_Encoding_DefaultBinary = 533;
constexpr std::uint32_t OpcUaId_BrowseNextResponse = 534;
constexpr std::uint32_t OpcUaId_BrowseNextResponse_Encoding_DefaultBinary = 536;
constexpr std::uint32_t OpcUaId_RelativePathElement = 537;
constexpr std::uint32_t OpcUaId_RelativePathElement_Encoding_DefaultBinary = 539;
constexpr std::uint32_t OpcUaId_RelativePath = 540;
constexpr std::uint32_t OpcUaId_RelativePath_Encoding_DefaultBinary = 542;
constexpr std::uint32_t OpcUaId_BrowsePath = 543;
constexpr std::uint32_t OpcUaId_BrowsePath_Encoding_DefaultBinary = 545;
constexpr std::uint32_t OpcUaId_BrowsePathTarget = 546;
constexpr std::uint32_t OpcUaId_BrowsePathTarget_Encoding_DefaultBinary = 548;
constexpr std::uint32_t OpcUaId_BrowsePathResult = 549;
constexpr std::uint32_t OpcUaId_BrowsePathResult_Encoding_DefaultBinary = 551;
constexpr std::uint32_t OpcUaId_TranslateBrowsePathsToNodeIdsRequest = 552;
constexpr std::uint32_t OpcUaId_TranslateBrowsePathsToNodeIdsRequest_Encoding_DefaultBinary = 554;
constexpr std::uint32_t OpcUaId_TranslateBrowsePathsToNodeIdsResponse = 555;
constexpr std::uint32_t OpcUaId_TranslateBrowsePathsToNodeIdsResponse_Encoding_DefaultBinary = 557;
// CallMethodRequest and CallMethodResult are the per-method elements inside CallRequest and
// CallResponse. Each of the four has its own encoding id, from 706 to 715.
constexpr std::uint32_t OpcUaId_CallMethodRequest = 704;
constexpr std::uint32_t OpcUaId_CallMethodRequest_Encoding_DefaultBinary = 706;
constexpr std::uint32_t OpcUaId_CallMethodResult = 707;
constexpr std::uint32_t OpcUaId_CallMethodResult_Encoding_DefaultBinary = 709;
constexpr std::uint32_t OpcUaId_CallRequest = 710;
constexpr std::uint32_t OpcUaId_CallRequest_Encoding_DefaultBinary = 712;
constexpr std::uint32_t OpcUaId_CallResponse = 713;
constexpr std::uint32_t OpcUaId_CallResponse_Encoding_DefaultBinary = 715;
// Argument (296 to 298) shares its name with an entry in the known-structure table of
// ExtensionObjectCodec.cpp.
constexpr std::uint32_t OpcUaId_Argument = 296;
constexpr std::uint32_t OpcUaId_Argument_Encoding_DefaultBinary = 298;
// From here to EnumDefinition, the encoding id is not the DataType id plus 2: EnumValueType is
// 7594 to 8251, EnumField 102 to 14845 and StructureDefinition 99 to 122. These ids can only be
// taken from these constants, never computed.
constexpr std::uint32_t OpcUaId_EnumValueType = 7594;
constexpr std::uint32_t OpcUaId_EnumValueType_Encoding_DefaultBinary = 8251;
constexpr std::uint32_t OpcUaId_EnumField = 102;
constexpr std::uint32_t OpcUaId_EnumField_Encoding_DefaultBinary = 14845;
constexpr std::uint32_t OpcUaId_StructureField = 101;
constexpr std::uint32_t OpcUaId_StructureField_Encoding_DefaultBinary = 14844;
constexpr std::uint32_t OpcUaId_StructureDefinition = 99;
constexpr std::uint32_t OpcUaId_StructureDefinition_Encoding_DefaultBinary = 122;
constexpr std::uint32_t OpcUaId_EnumDefinition = 100;
constexpr std::uint32_t OpcUaId_EnumDefinition_Encoding_DefaultBinary = 123;
// Range (884 to 886) and EUInformation (887 to 889) follow the plus-2 rule again.
constexpr std::uint32_t OpcUaId_Range = 884;
constexpr std::uint32_t OpcUaId_Range_Encoding_DefaultBinary = 886;
constexpr std::uint32_t OpcUaId_EUInformation = 887;
constexpr std::uint32_t OpcUaId_EUInformation_Encoding_DefaultBinary = 889;

// Well-known nodes.
constexpr std::uint32_t OpcUaId_ObjectsFolder = 85;
// These are node ids of individual nodes, not DataType or encoding ids. 2254 and 2255 are numbered
// independently of the structure pairs above.
constexpr std::uint32_t OpcUaId_Server_ServerArray = 2254;
constexpr std::uint32_t OpcUaId_Server_NamespaceArray = 2255;

} // namespace UaStack
