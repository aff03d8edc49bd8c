#!/usr/bin/env node
// Writes binary test vectors encoded by node-opcua's own encoders, one per line:
//   <kind> <name> <hex>
// <kind> names the C++ type the test decodes (a built-in type or a service structure).
// Run from tests/peer after `npm ci`:  node make-vectors.js > ../uaclient/data/node-opcua-vectors.txt
"use strict";

const { BinaryStream } = require("node-opcua-binary-stream");
const { Variant, DataType, VariantArrayType } = require("node-opcua-variant");
const { DataValue } = require("node-opcua-data-value");
const { StatusCodes } = require("node-opcua-status-code");
const { DiagnosticInfo, LocalizedText, QualifiedName, encodeLocalizedText, encodeQualifiedName } =
    require("node-opcua-data-model");
const { encodeNodeId, encodeExpandedNodeId, encodeGuid } = require("node-opcua-basic-types");
const { NodeId, NodeIdType, ExpandedNodeId, resolveNodeId } = require("node-opcua-nodeid");
const { ExtensionObject, encodeExtensionObject } = require("node-opcua-extension-object");
const t = require("node-opcua-types");

const lines = [];
const fixedDate = new Date(Date.UTC(2024, 4, 17, 8, 30, 15, 123));

function emit(kind, name, encodeInto) {
    const stream = new BinaryStream(1 << 16);
    encodeInto(stream);
    const hex = Buffer.from(stream.buffer.subarray(0, stream.length)).toString("hex");
    lines.push(`${kind} ${name} ${hex}`);
}

function variant(name, options) {
    emit("Variant", name, (s) => new Variant(options).encode(s));
}

// --- Variants: every built-in scalar -----------------------------------------------------------
variant("empty", {});
variant("boolean", { dataType: DataType.Boolean, value: true });
variant("sbyte", { dataType: DataType.SByte, value: -100 });
variant("byte", { dataType: DataType.Byte, value: 200 });
variant("int16", { dataType: DataType.Int16, value: -30000 });
variant("uint16", { dataType: DataType.UInt16, value: 60000 });
variant("int32", { dataType: DataType.Int32, value: -2000000000 });
variant("uint32", { dataType: DataType.UInt32, value: 4000000000 });
variant("int64", { dataType: DataType.Int64, arrayType: VariantArrayType.Scalar, value: [0xfffffffe, 0x12345678] });
variant("uint64", { dataType: DataType.UInt64, arrayType: VariantArrayType.Scalar, value: [0x80000000, 0x00000001] });
variant("float", { dataType: DataType.Float, value: 1.5 });
variant("double", { dataType: DataType.Double, value: 3.14159 });
variant("string", { dataType: DataType.String, value: "Grüße, Welt" });
variant("string-empty", { dataType: DataType.String, value: "" });
variant("string-null", { dataType: DataType.String, value: null });
variant("datetime", { dataType: DataType.DateTime, value: fixedDate });
variant("guid", { dataType: DataType.Guid, value: "72962B91-FA75-4AE6-8D28-B404DC7DAF63" });
variant("bytestring", { dataType: DataType.ByteString, value: Buffer.from([0, 1, 2, 0xfe, 0xff]) });
variant("xmlelement", { dataType: DataType.XmlElement, value: "<a>b</a>" });
variant("nodeid-twobyte", { dataType: DataType.NodeId, value: resolveNodeId("i=85") });
variant("nodeid-fourbyte", { dataType: DataType.NodeId, value: resolveNodeId("ns=2;i=1025") });
variant("nodeid-numeric", { dataType: DataType.NodeId, value: resolveNodeId("ns=300;i=70000") });
variant("nodeid-string", { dataType: DataType.NodeId, value: resolveNodeId("ns=2;s=Demo.Static::Int[0]") });
variant("nodeid-guid", { dataType: DataType.NodeId, value: resolveNodeId("ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63") });
variant("nodeid-opaque", { dataType: DataType.NodeId, value: new NodeId(NodeIdType.BYTESTRING, Buffer.from("opaque"), 3) });
variant("expandednodeid", {
    dataType: DataType.ExpandedNodeId,
    value: new ExpandedNodeId(NodeIdType.STRING, "x", 0, "urn:zuvo:test", 2),
});
variant("statuscode", { dataType: DataType.StatusCode, value: StatusCodes.BadNodeIdUnknown });
variant("qualifiedname", { dataType: DataType.QualifiedName, value: new QualifiedName({ namespaceIndex: 2, name: "Motor" }) });
variant("localizedtext", { dataType: DataType.LocalizedText, value: new LocalizedText({ locale: "de-DE", text: "Motor" }) });
variant("localizedtext-textonly", { dataType: DataType.LocalizedText, value: new LocalizedText({ text: "only" }) });
variant("extensionobject-argument", {
    dataType: DataType.ExtensionObject,
    value: new t.Argument({ name: "speed", dataType: resolveNodeId("i=11"), valueRank: 1, arrayDimensions: [3], description: { text: "rpm" } }),
});
variant("datavalue-in-variant", {
    dataType: DataType.DataValue,
    value: new DataValue({ value: { dataType: DataType.Int32, value: 7 }, statusCode: StatusCodes.UncertainInitialValue }),
});
variant("diagnosticinfo-in-variant", {
    dataType: DataType.DiagnosticInfo,
    value: new DiagnosticInfo({ symbolicId: 3, additionalInfo: "why" }),
});

// --- Variants: arrays and matrices -------------------------------------------------------------
variant("array-boolean", { dataType: DataType.Boolean, arrayType: VariantArrayType.Array, value: [true, false, true] });
variant("array-sbyte", { dataType: DataType.SByte, arrayType: VariantArrayType.Array, value: new Int8Array([-1, 2]) });
variant("array-byte", { dataType: DataType.Byte, arrayType: VariantArrayType.Array, value: new Uint8Array([1, 2, 255]) });
variant("array-int16", { dataType: DataType.Int16, arrayType: VariantArrayType.Array, value: new Int16Array([-1, 300]) });
variant("array-uint16", { dataType: DataType.UInt16, arrayType: VariantArrayType.Array, value: new Uint16Array([1, 65535]) });
variant("array-int32", { dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: new Int32Array([1, -2, 3]) });
variant("array-uint32", { dataType: DataType.UInt32, arrayType: VariantArrayType.Array, value: new Uint32Array([1, 4000000000]) });
variant("array-int64", { dataType: DataType.Int64, arrayType: VariantArrayType.Array, value: [[0, 1], [0xffffffff, 0xffffffff]] });
variant("array-uint64", { dataType: DataType.UInt64, arrayType: VariantArrayType.Array, value: [[0, 1], [1, 0]] });
variant("array-float", { dataType: DataType.Float, arrayType: VariantArrayType.Array, value: new Float32Array([0.5, -2]) });
variant("array-double", { dataType: DataType.Double, arrayType: VariantArrayType.Array, value: new Float64Array([1.25, -1e300, 0]) });
variant("array-string", { dataType: DataType.String, arrayType: VariantArrayType.Array, value: ["a", "", null, "äö"] });
variant("array-datetime", { dataType: DataType.DateTime, arrayType: VariantArrayType.Array, value: [fixedDate, fixedDate] });
variant("array-guid", { dataType: DataType.Guid, arrayType: VariantArrayType.Array, value: ["72962B91-FA75-4AE6-8D28-B404DC7DAF63"] });
variant("array-bytestring", { dataType: DataType.ByteString, arrayType: VariantArrayType.Array, value: [Buffer.from([1]), null] });
variant("array-nodeid", { dataType: DataType.NodeId, arrayType: VariantArrayType.Array, value: [resolveNodeId("i=1"), resolveNodeId("ns=4;s=a")] });
variant("array-statuscode", { dataType: DataType.StatusCode, arrayType: VariantArrayType.Array, value: [StatusCodes.Good, StatusCodes.BadTimeout] });
variant("array-qualifiedname", { dataType: DataType.QualifiedName, arrayType: VariantArrayType.Array, value: [new QualifiedName({ name: "q", namespaceIndex: 1 })] });
variant("array-localizedtext", { dataType: DataType.LocalizedText, arrayType: VariantArrayType.Array, value: [new LocalizedText({ locale: "en", text: "x" })] });
variant("array-variant", {
    dataType: DataType.Variant,
    arrayType: VariantArrayType.Array,
    value: [new Variant({ dataType: DataType.Int32, value: 1 }), new Variant({ dataType: DataType.String, value: "two" })],
});
variant("array-empty", { dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: new Int32Array([]) });
variant("matrix-int32", {
    dataType: DataType.Int32,
    arrayType: VariantArrayType.Matrix,
    dimensions: [2, 3],
    value: new Int32Array([1, 2, 3, 4, 5, 6]),
});
variant("matrix-string", {
    dataType: DataType.String,
    arrayType: VariantArrayType.Matrix,
    dimensions: [2, 1, 2],
    value: ["a", "b", "c", "d"],
});

// --- DataValue with every optional field ---------------------------------------------------------
function dataValue(name, options) {
    emit("DataValue", name, (s) => new DataValue(options).encode(s));
}
dataValue("empty", {});
dataValue("value-only", { value: { dataType: DataType.Double, value: 2.5 } });
dataValue("status-only", { statusCode: StatusCodes.BadNotReadable });
dataValue("all-fields", {
    value: { dataType: DataType.String, value: "x" },
    statusCode: StatusCodes.UncertainLastUsableValue,
    sourceTimestamp: fixedDate,
    sourcePicoseconds: 1230,
    serverTimestamp: fixedDate,
    serverPicoseconds: 4560,
});

// --- DiagnosticInfo -----------------------------------------------------------------------------
function diagnosticInfo(name, options) {
    emit("DiagnosticInfo", name, (s) => new DiagnosticInfo(options).encode(s));
}
diagnosticInfo("empty", {});
diagnosticInfo("all-fields", {
    symbolicId: 1,
    namespaceURI: 2,
    locale: 3,
    localizedText: 4,
    additionalInfo: "extra",
    innerStatusCode: StatusCodes.BadInternalError,
    innerDiagnosticInfo: new DiagnosticInfo({ symbolicId: 5, innerDiagnosticInfo: new DiagnosticInfo({ additionalInfo: "deep" }) }),
});

// --- ExtensionObjects and other built-ins on their own --------------------------------------------
emit("ExtensionObject", "null", (s) => encodeExtensionObject(null, s));
emit("ExtensionObject", "enumvaluetype", (s) =>
    encodeExtensionObject(new t.EnumValueType({ value: -3, displayName: { text: "Low" }, description: { locale: "en", text: "low" } }), s));
emit("ExtensionObject", "structuredefinition", (s) =>
    encodeExtensionObject(new t.StructureDefinition({
        defaultEncodingId: resolveNodeId("ns=2;i=5001"),
        baseDataType: resolveNodeId("i=22"),
        structureType: 0,
        fields: [
            { name: "a", dataType: resolveNodeId("i=6"), valueRank: -1, description: { text: "first" } },
            { name: "b", dataType: resolveNodeId("i=12"), valueRank: 1, arrayDimensions: [0], maxStringLength: 10 },
        ],
    }), s));
emit("ExtensionObject", "enumdefinition", (s) =>
    encodeExtensionObject(new t.EnumDefinition({ fields: [{ value: 0, name: "Off", displayName: { text: "Off" } }, { value: 5, name: "On" }] }), s));
emit("ExtensionObject", "anonymous-token", (s) => encodeExtensionObject(new t.AnonymousIdentityToken({ policyId: "anonymous" }), s));
emit("ExtensionObject", "username-token", (s) =>
    encodeExtensionObject(new t.UserNameIdentityToken({ policyId: "username", userName: "user1", password: Buffer.from([1, 2, 3]), encryptionAlgorithm: "http://www.w3.org/2001/04/xmlenc#rsa-oaep" }), s));
emit("ExtensionObject", "unknown-binary-body", (s) => {
    encodeNodeId(resolveNodeId("ns=2;i=5001"), s);
    s.writeUInt8(1);
    s.writeUInt32(3);
    s.writeUInt8(0xaa);
    s.writeUInt8(0xbb);
    s.writeUInt8(0xcc);
});
emit("NodeId", "string", (s) => encodeNodeId(resolveNodeId("ns=7;s=Hello"), s));
emit("ExpandedNodeId", "server-index", (s) => encodeExpandedNodeId(new ExpandedNodeId(NodeIdType.NUMERIC, 42, 1, null, 5), s));
emit("LocalizedText", "both", (s) => encodeLocalizedText(new LocalizedText({ locale: "fr", text: "moteur" }), s));
emit("QualifiedName", "ns3", (s) => encodeQualifiedName(new QualifiedName({ namespaceIndex: 3, name: "Q" }), s));
emit("Guid", "guid", (s) => encodeGuid("72962B91-FA75-4AE6-8D28-B404DC7DAF63", s));

// --- Service messages (type id + body, as carried in a MSG chunk) ----------------------------------
function message(obj) {
    emit(obj.constructor.name, "message", (s) => {
        encodeNodeId(obj.schema.encodingDefaultBinary, s);
        obj.encode(s);
    });
}
const requestHeader = { authenticationToken: resolveNodeId("ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63"), timestamp: fixedDate, requestHandle: 42, timeoutHint: 10000 };
const responseHeader = { timestamp: fixedDate, requestHandle: 42, serviceResult: StatusCodes.Good, stringTable: ["s0", "s1"] };
const endpoint = {
    endpointUrl: "opc.tcp://127.0.0.1:4840",
    server: { applicationUri: "urn:zuvo:peer", productUri: "urn:zuvo", applicationName: { text: "peer" }, applicationType: 0, discoveryUrls: ["opc.tcp://127.0.0.1:4840"] },
    serverCertificate: Buffer.from([0x30, 0x82, 0x01]),
    securityMode: 1,
    securityPolicyUri: "http://opcfoundation.org/UA/SecurityPolicy#None",
    userIdentityTokens: [{ policyId: "anonymous", tokenType: 0 }, { policyId: "username", tokenType: 1, securityPolicyUri: "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256" }],
    transportProfileUri: "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary",
    securityLevel: 1,
};
message(new t.OpenSecureChannelRequest({ requestHeader, clientProtocolVersion: 0, requestType: 0, securityMode: 1, clientNonce: Buffer.alloc(0), requestedLifetime: 600000 }));
message(new t.OpenSecureChannelResponse({ responseHeader, serverProtocolVersion: 0, securityToken: { channelId: 5, tokenId: 1, createdAt: fixedDate, revisedLifetime: 600000 }, serverNonce: Buffer.alloc(0) }));
message(new t.CloseSecureChannelRequest({ requestHeader }));
message(new t.GetEndpointsRequest({ requestHeader, endpointUrl: "opc.tcp://127.0.0.1:4840", localeIds: ["en"], profileUris: [] }));
message(new t.GetEndpointsResponse({ responseHeader, endpoints: [endpoint] }));
message(new t.CreateSessionRequest({
    requestHeader,
    clientDescription: { applicationUri: "urn:zuvo:client", applicationName: { text: "client" }, applicationType: 1 },
    endpointUrl: "opc.tcp://127.0.0.1:4840",
    sessionName: "s1",
    clientNonce: Buffer.alloc(32, 7),
    requestedSessionTimeout: 60000,
    maxResponseMessageSize: 0,
}));
message(new t.CreateSessionResponse({
    responseHeader,
    sessionId: resolveNodeId("ns=1;i=99"),
    authenticationToken: new NodeId(NodeIdType.BYTESTRING, Buffer.from("token"), 0),
    revisedSessionTimeout: 60000,
    serverNonce: Buffer.alloc(32, 9),
    serverEndpoints: [endpoint],
    serverSignature: { algorithm: null, signature: null },
    maxRequestMessageSize: 0,
}));
message(new t.ActivateSessionRequest({
    requestHeader,
    clientSignature: {},
    localeIds: ["en-US"],
    userIdentityToken: new t.UserNameIdentityToken({ policyId: "username", userName: "user1", password: Buffer.from("secret-bytes"), encryptionAlgorithm: null }),
    userTokenSignature: {},
}));
message(new t.ActivateSessionRequest({ requestHeader, userIdentityToken: new t.AnonymousIdentityToken({ policyId: "anonymous" }) }));
message(new t.ActivateSessionResponse({ responseHeader, serverNonce: Buffer.alloc(32, 1), results: [], diagnosticInfos: [] }));
message(new t.CloseSessionRequest({ requestHeader, deleteSubscriptions: true }));
message(new t.CloseSessionResponse({ responseHeader }));
message(new t.ReadRequest({
    requestHeader,
    maxAge: 0,
    timestampsToReturn: 3,
    nodesToRead: [{ nodeId: resolveNodeId("ns=2;s=Scalar.Double"), attributeId: 13 }, { nodeId: resolveNodeId("i=2255"), attributeId: 13, indexRange: "0:1", dataEncoding: { name: "Default Binary" } }],
}));
message(new t.ReadResponse({
    responseHeader,
    results: [new DataValue({ value: { dataType: DataType.Double, value: 1.5 }, sourceTimestamp: fixedDate }), new DataValue({ statusCode: StatusCodes.BadNodeIdUnknown })],
    diagnosticInfos: [],
}));
message(new t.WriteRequest({ requestHeader, nodesToWrite: [{ nodeId: resolveNodeId("ns=2;s=W"), attributeId: 13, value: { value: { dataType: DataType.Int16, value: -5 } } }] }));
message(new t.WriteResponse({ responseHeader, results: [StatusCodes.BadTypeMismatch], diagnosticInfos: [] }));
message(new t.BrowseRequest({
    requestHeader,
    view: {},
    requestedMaxReferencesPerNode: 0,
    nodesToBrowse: [{ nodeId: resolveNodeId("i=85"), browseDirection: 0, referenceTypeId: resolveNodeId("i=33"), includeSubtypes: true, nodeClassMask: 0, resultMask: 63 }],
}));
message(new t.BrowseResponse({
    responseHeader,
    results: [{
        statusCode: StatusCodes.Good,
        continuationPoint: Buffer.from([1, 2, 3, 4]),
        references: [{ referenceTypeId: resolveNodeId("i=35"), isForward: true, nodeId: new ExpandedNodeId(NodeIdType.STRING, "Demo", 2), browseName: { namespaceIndex: 2, name: "Demo" }, displayName: { text: "Demo" }, nodeClass: 1, typeDefinition: new ExpandedNodeId(NodeIdType.NUMERIC, 61, 0) }],
    }],
    diagnosticInfos: [],
}));
message(new t.BrowseNextRequest({ requestHeader, releaseContinuationPoints: false, continuationPoints: [Buffer.from([1, 2, 3, 4])] }));
message(new t.BrowseNextResponse({ responseHeader, results: [{ statusCode: StatusCodes.BadContinuationPointInvalid }], diagnosticInfos: [] }));
message(new t.TranslateBrowsePathsToNodeIdsRequest({
    requestHeader,
    browsePaths: [{ startingNode: resolveNodeId("ns=2;s=Method"), relativePath: { elements: [{ referenceTypeId: NodeId.nullNodeId, isInverse: false, includeSubtypes: false, targetName: { namespaceIndex: 0, name: "InputArguments" } }] } }],
}));
message(new t.TranslateBrowsePathsToNodeIdsResponse({
    responseHeader,
    results: [{ statusCode: StatusCodes.Good, targets: [{ targetId: new ExpandedNodeId(NodeIdType.NUMERIC, 6001, 2), remainingPathIndex: 0xffffffff }] }],
    diagnosticInfos: [],
}));
message(new t.CallRequest({
    requestHeader,
    methodsToCall: [{ objectId: resolveNodeId("ns=2;s=Obj"), methodId: resolveNodeId("ns=2;s=Obj.Add"), inputArguments: [{ dataType: DataType.Double, value: 1 }, { dataType: DataType.Double, value: 2 }] }],
}));
message(new t.CallResponse({
    responseHeader,
    results: [{ statusCode: StatusCodes.Good, inputArgumentResults: [StatusCodes.Good, StatusCodes.Good], inputArgumentDiagnosticInfos: [], outputArguments: [{ dataType: DataType.Double, value: 3 }] }],
    diagnosticInfos: [],
}));
message(new t.ServiceFault({ responseHeader: { ...responseHeader, serviceResult: StatusCodes.BadSessionIdInvalid, stringTable: [] } }));

process.stdout.write(lines.join("\n") + "\n");
