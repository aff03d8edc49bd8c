#!/usr/bin/env node
// Loopback OPC UA test server for the uaclient tests, on node-opcua.
//
//   node server.js [--port N] [--scale N] [--wide N] [--user NAME] [--password TEXT] [--stop-on-stdin-close]
//                  [--pki FOLDER] [--reject-unknown-certificates] [--identity NAME] [--no-anonymous]
//                  [--max-message-size BYTES] [--none-only] [--renew-certificate] [--new-key]
//
// Environment (same meaning): ZUVO_PEER_PORT, ZUVO_PEER_SCALE, ZUVO_PEER_WIDE, ZUVO_PEER_USER,
// ZUVO_PEER_PASSWORD. Defaults: port 0 (a free port), no scale or wide variables, user "user1" with the
// test-fixture password "password1".
// Listens on 127.0.0.1 only. Prints one line "ZUVO_PEER_STARTING" on stdout at once and one line
// "ZUVO_PEER_READY <endpoint url>" when it accepts connections; everything else goes to stderr. Stops on SIGTERM/SIGINT, and with
// --stop-on-stdin-close also when its stdin closes (so it cannot outlive a test that crashed). Its PKI (own key, certificates) lives in a temporary folder removed on exit.
// With --pki the PKI lives in FOLDER/pki instead and stays (the caller reads the server
// certificate from FOLDER/pki/own/certs/server_certificate.pem and may trust a client by copying
// its certificate into FOLDER/pki/trusted/certs); a later start with the same FOLDER keeps the key
// and the certificate, unless --renew-certificate (a new certificate over the same key) or
// --new-key (a new key and certificate) is given. Client certificates are accepted automatically
// unless --reject-unknown-certificates is given. --no-anonymous refuses anonymous logins.
// --none-only offers the None endpoint alone, as a server without certificates does: it then
// offers no user-name login either (nothing could encrypt the password).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

// stdout carries the ready line only: node-opcua's console logging goes to stderr, and a reader
// that has gone away must not stop the server.
console.log = console.error;
console.info = console.error;
process.stdout.on("error", () => {});

// Said before anything that can take long (loading node-opcua, making the certificate): a caller
// that waits for the ready line waits as long as the peer runs after this line.
process.stdout.write("ZUVO_PEER_STARTING\n");

// A start that takes long says where it is, on stderr, so that a test that gave up on it shows why.
const startedAt = Date.now();
let startPhase = "loading node-opcua";
const slowStartWatch = setInterval(() => {
    process.stderr.write(`test peer still starting after ${Math.round((Date.now() - startedAt) / 1000)} s: ${startPhase}\n`);
}, 15000);
slowStartWatch.unref();

// --- node-opcua 2.182.2 workaround ---------------------------------------------------------------
// Variant.clone() copies an ExpandedNodeId value as a plain NodeId and so drops its NamespaceUri
// and ServerIndex; every read of a variable holding one goes through that clone. Put them back.
{
    const { Variant, DataType } = require("node-opcua-variant");
    const { ExpandedNodeId } = require("node-opcua-nodeid");
    const originalClone = Variant.prototype.clone;
    const copyExpanded = (value) =>
        value instanceof ExpandedNodeId
            ? new ExpandedNodeId(value.identifierType, Buffer.isBuffer(value.value) ? Buffer.from(value.value) : value.value,
                  value.namespace, value.namespaceUri, value.serverIndex)
            : value;
    Variant.prototype.clone = function clone() {
        const copy = originalClone.call(this);
        if (this.dataType === DataType.ExpandedNodeId && this.value) {
            copy.value = Array.isArray(this.value) ? this.value.map(copyExpanded) : copyExpanded(this.value);
        }
        return copy;
    };
}

// node-opcua refuses arrays of more than 1,048,576 elements and texts of more than 16 MiB in what
// it decodes; other servers take longer ones (as long as a message holds), and so does this one.
{
    const { Variant } = require("node-opcua-variant");
    const { BinaryStream } = require("node-opcua-binary-stream");
    Variant.maxArrayLength = 64 * 1024 * 1024;
    BinaryStream.maxArrayLength = 64 * 1024 * 1024;
    BinaryStream.maxStringLength = 64 * 1024 * 1024;
    BinaryStream.maxByteStringLength = 64 * 1024 * 1024;
}

const {
    OPCUAServer,
    OPCUACertificateManager,
    Variant,
    DataType,
    StatusCodes,
    MessageSecurityMode,
    SecurityPolicy,
    nodesets,
    dumpToBSD,
    LocalizedText,
    QualifiedName,
    NodeId,
    NodeIdType,
    ExpandedNodeId,
    resolveNodeId,
    DataValue,
    NumericRange,
    VariantArrayType,
} = require("node-opcua");

function option(name, envName, fallback) {
    const index = process.argv.indexOf(`--${name}`);
    if (index >= 0 && index + 1 < process.argv.length) {
        return process.argv[index + 1];
    }
    return process.env[envName] !== undefined ? process.env[envName] : fallback;
}

const config = {
    port: Number(option("port", "ZUVO_PEER_PORT", "0")),
    scale: Number(option("scale", "ZUVO_PEER_SCALE", "0")),
    wide: Number(option("wide", "ZUVO_PEER_WIDE", "0")),
    user: option("user", "ZUVO_PEER_USER", "user1"),
    password: option("password", "ZUVO_PEER_PASSWORD", "password1"),
    // The MaxMessageSize the server acknowledges (0: the client's own).
    maxMessageSize: Number(option("max-message-size", "ZUVO_PEER_MAX_MESSAGE_SIZE", "0")),
};

const log = (...args) => process.stderr.write(args.join(" ") + "\n");
const pkiOption = option("pki", "ZUVO_PEER_PKI", "");
const pkiRoot = pkiOption !== "" ? pkiOption : fs.mkdtempSync(path.join(os.tmpdir(), "zuvo-peer-"));
const acceptUnknownCertificates = !process.argv.includes("--reject-unknown-certificates");
const noneOnly = process.argv.includes("--none-only");
// --identity NAME makes another server: application URI "urn:zuvo:test-peer:NAME", and its
// Demo::Interop::Identity variable (value NAME) has another NodeId.
const identity = option("identity", "ZUVO_PEER_IDENTITY", "");
const applicationUri = identity !== "" ? `urn:zuvo:test-peer:${identity}` : "urn:zuvo:test-peer";

// --- own certificate kept, renewed or made with a new key (--renew-certificate, --new-key) --------
// With --pki the key and the certificate stay in FOLDER between starts, and a start uses them as
// they are, as a restarted server does. --renew-certificate makes a new certificate over the key
// kept there (what a certificate renewal does); --new-key makes a new key and a certificate for it.
// Without --pki every start has a new key and certificate.
const renewCertificate = process.argv.includes("--renew-certificate");
const newKey = process.argv.includes("--new-key");

// Before the certificate manager starts: a new key is wanted, so the kept one goes.
function dropKeptKeyForNewKey(privateKeyFile) {
    if (newKey && fs.existsSync(privateKeyFile)) {
        fs.rmSync(privateKeyFile);
    }
}

// Whether this start makes its own certificate: always without a kept one, and when asked to.
function makesOwnCertificate(certificateFile) {
    return pkiOption === "" || renewCertificate || newKey || !fs.existsSync(certificateFile);
}
// --- end of own certificate ----------------------------------------------------------------------

function removePki() {
    if (pkiOption !== "") {
        return; // the caller's folder
    }
    try {
        fs.rmSync(pkiRoot, { recursive: true, force: true });
    } catch (error) {
        log("could not remove", pkiRoot, error.message);
    }
}

// --- address space ---------------------------------------------------------------------------------

const scalarSamples = [
    ["Boolean", DataType.Boolean, true],
    ["SByte", DataType.SByte, -5],
    ["Byte", DataType.Byte, 200],
    ["Int16", DataType.Int16, -1234],
    ["UInt16", DataType.UInt16, 54321],
    ["Int32", DataType.Int32, -123456],
    ["UInt32", DataType.UInt32, 4000000000],
    ["Int64", DataType.Int64, [0xffffffff, 0xfffffff6]], // -10
    ["UInt64", DataType.UInt64, [0x00000001, 0x00000002]],
    ["Float", DataType.Float, 1.5],
    ["Double", DataType.Double, 3.14159],
    ["String", DataType.String, "Hello Zuvo"],
    ["DateTime", DataType.DateTime, new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678))],
    ["Guid", DataType.Guid, "72962B91-FA75-4AE6-8D28-B404DC7DAF63"],
    ["ByteString", DataType.ByteString, Buffer.from([0xde, 0xad, 0xbe, 0xef])],
    ["XmlElement", DataType.XmlElement, "<a>1</a>"],
    ["NodeId", DataType.NodeId, resolveNodeId("ns=1;s=Target")],
    ["ExpandedNodeId", DataType.ExpandedNodeId, new ExpandedNodeId(NodeIdType.NUMERIC, 42, 0, "urn:zuvo:other", 1)],
    ["StatusCode", DataType.StatusCode, StatusCodes.BadNodeIdUnknown],
    ["QualifiedName", DataType.QualifiedName, new QualifiedName({ namespaceIndex: 1, name: "QName" })],
    ["LocalizedText", DataType.LocalizedText, new LocalizedText({ locale: "en-US", text: "Text" })],
];

const arraySamples = [
    ["Boolean", DataType.Boolean, [true, false, true]],
    ["SByte", DataType.SByte, new Int8Array([-1, 0, 1])],
    ["Byte", DataType.Byte, new Uint8Array([1, 2, 3])],
    ["Int16", DataType.Int16, new Int16Array([-1, 2, -3])],
    ["UInt16", DataType.UInt16, new Uint16Array([1, 2, 3])],
    ["Int32", DataType.Int32, new Int32Array([10, -20, 30])],
    ["UInt32", DataType.UInt32, new Uint32Array([1, 2, 4000000000])],
    ["Int64", DataType.Int64, [[0, 1], [0xffffffff, 0xffffffff]]],
    ["UInt64", DataType.UInt64, [[0, 1], [1, 0]]],
    ["Float", DataType.Float, new Float32Array([0.5, 1.5])],
    ["Double", DataType.Double, new Float64Array([1.1, 2.2, 3.3])],
    ["String", DataType.String, ["a", "b", "c"]],
    ["DateTime", DataType.DateTime, [new Date(Date.UTC(2024, 0, 1)), new Date(Date.UTC(2024, 0, 2))]],
    ["Guid", DataType.Guid, ["72962B91-FA75-4AE6-8D28-B404DC7DAF63"]],
    ["ByteString", DataType.ByteString, [Buffer.from([1]), Buffer.from([2, 3])]],
    ["NodeId", DataType.NodeId, [resolveNodeId("i=85"), resolveNodeId("ns=1;s=x")]],
    ["StatusCode", DataType.StatusCode, [StatusCodes.Good, StatusCodes.BadTimeout]],
    ["QualifiedName", DataType.QualifiedName, [new QualifiedName({ namespaceIndex: 1, name: "q" })]],
    ["LocalizedText", DataType.LocalizedText, [new LocalizedText({ locale: "en", text: "one" })]],
];

function addVariable(namespace, parent, browseName, nodeIdText, dataType, variant, writable = true) {
    return namespace.addVariable({
        componentOf: parent,
        browseName,
        nodeId: `s=${nodeIdText}`,
        dataType,
        valueRank: variant.arrayType === 1 ? 1 : variant.arrayType === 2 ? variant.dimensions.length : -1,
        arrayDimensions: variant.arrayType === 2 ? variant.dimensions : variant.arrayType === 1 ? [0] : null,
        accessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
        userAccessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
        value: variant,
    });
}

function publishBinaryDictionary(addressSpace, ownNamespace, typesNamespace) {
    // Legacy Opc.Binary type dictionary for the custom structures (OPC UA Part 5, Annex D):
    // DataTypeDictionaryType variable under OPCBinarySchema_TypeSystem (i=93), one
    // DataTypeDescription per structure, HasDescription from each Default Binary encoding.
    const bsd = dumpToBSD(typesNamespace);
    const typeSystem = addressSpace.findNode("i=93");
    const dictionary = ownNamespace.addVariable({
        componentOf: typeSystem,
        browseName: "ZuvoTestTypes",
        nodeId: "s=TypeDictionary.ZuvoTestTypes",
        typeDefinition: "DataTypeDictionaryType",
        dataType: "ByteString",
        value: { dataType: DataType.ByteString, value: Buffer.from(bsd, "utf8") },
    });
    const namespaceUriProperty = dictionary.getPropertyByName("NamespaceUri");
    if (namespaceUriProperty) {
        namespaceUriProperty.setValueFromSource({ dataType: DataType.String, value: typesNamespace.namespaceUri });
    }
    for (const name of ["PointType", "SampleType"]) {
        const dataTypeNode = typesNamespace.findDataType(name);
        const description = ownNamespace.addVariable({
            componentOf: dictionary,
            browseName: name,
            nodeId: `s=TypeDictionary.ZuvoTestTypes.${name}`,
            typeDefinition: "DataTypeDescriptionType",
            dataType: "String",
            value: { dataType: DataType.String, value: name },
        });
        const encoding = dataTypeNode.getEncodingNode("Default Binary");
        encoding.addReference({ referenceType: "HasDescription", nodeId: description.nodeId });
    }
}

let ownReadRequests = 0;
let browseRequests = 0;

// Values that clients tend to get wrong, each writable unless said otherwise, in Demo.Edge: open
// and fixed-length arrays, a matrix, BaseDataType values that node-opcua sends as a Variant
// inside a Variant, an array of the abstract Structure type, a value nested deeper than a client
// decodes, the earliest OPC UA time, and a variable whose first read after a write fails.
function addEdgeValues(server, ns, demo, addressSpace, typesNamespace) {
    const edge = ns.addFolder(demo, { browseName: "Edge", nodeId: "s=Demo.Edge" });
    const access = (writable, readable = true) => {
        const level = [readable ? "CurrentRead" : null, writable ? "CurrentWrite" : null].filter(Boolean).join(" | ");
        return { accessLevel: level, userAccessLevel: level };
    };
    const add = (name, dataType, valueRank, arrayDimensions, value, writable = true, readable = true) =>
        ns.addVariable({ componentOf: edge, browseName: name, nodeId: `s=Demo.Edge.${name}`, dataType, valueRank,
            arrayDimensions, ...access(writable, readable), value });

    add("Int32", "Int32", -1, null, { dataType: DataType.Int32, value: 0 });
    add("Int64", "Int64", -1, null, { dataType: DataType.Int64, arrayType: 0, value: [0, 0] });
    add("UInt64", "UInt64", -1, null, { dataType: DataType.UInt64, arrayType: 0, value: [0, 0] });
    add("Double", "Double", -1, null, { dataType: DataType.Double, value: 0 });
    add("DateTime", "DateTime", -1, null, { dataType: DataType.DateTime, value: new Date(Date.UTC(2024, 0, 1)) });
    add("UtcTime", "UtcTime", -1, null, { dataType: DataType.DateTime, value: new Date(Date.UTC(2024, 0, 1)) });
    // 1601-01-01T00:00:00Z: encoded as 0, the earliest time OPC UA knows.
    add("Earliest", "DateTime", -1, null, { dataType: DataType.DateTime, value: new Date(Date.UTC(1601, 0, 1)) }, false);
    add("OpenArray", "Int32", 1, [0], { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([10, 20, 30, 40]) });
    add("FixedArray", "Int32", 1, [3], { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([1, 2, 3]) });
    add("DoubleArray", "Double", 1, [0], { dataType: DataType.Double, arrayType: 1, value: new Float64Array([0.5, 1.5]) });
    add("Matrix", "Int32", 2, [2, 3],
        { dataType: DataType.Int32, arrayType: 2, dimensions: [2, 3], value: new Int32Array([1, 2, 3, 4, 5, 6]) });
    add("StringMatrix", "String", 2, [2, 2],
        { dataType: DataType.String, arrayType: 2, dimensions: [2, 2], value: ["a", "b", "c", "d"] }, false);
    add("NestedVariant", "BaseDataType", -1, null,
        { dataType: DataType.Variant, value: new Variant({ dataType: DataType.Int32, value: 5 }) }, false);
    add("VariantArray", "BaseDataType", 1, [0], { dataType: DataType.Variant, arrayType: 1, value: [
        new Variant({ dataType: DataType.Int32, value: 1 }), new Variant({ dataType: DataType.String, value: "two" }),
        new Variant({ dataType: DataType.Double, value: 3.5 })] }, false);
    const pointType = typesNamespace.findDataType("PointType");
    add("StructureArray", "Structure", 1, [0], { dataType: DataType.ExtensionObject, arrayType: 1, value: [
        addressSpace.constructExtensionObject(pointType, { x: 1, y: 2 }),
        addressSpace.constructExtensionObject(pointType, { x: 3, y: 4 })] }, false);
    let deep = new Variant({ dataType: DataType.Int32, value: 1 });
    for (let level = 0; level < 80; ++level) {
        deep = new Variant({ dataType: DataType.Variant, arrayType: 1, value: [deep] });
    }
    add("TooDeep", "BaseDataType", -2, null, deep, false);

    // A scalar and an array nobody may read (AccessLevel CurrentWrite only); each "...Seen"
    // variable shows what was last written to it.
    const writeOnly = add("WriteOnly", "Int32", -1, null, { dataType: DataType.Int32, value: 0 }, true, false);
    const writeOnlyArray = add("WriteOnlyArray", "Int32", 1, [0],
        { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([0, 0, 0]) }, true, false);
    for (const [node, seenName, initial] of [[writeOnly, "WriteOnlySeen", { dataType: DataType.Int32, value: 0 }],
        [writeOnlyArray, "WriteOnlyArraySeen", { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([0, 0, 0]) }]]) {
        const seen = add(seenName, "Int32", node.valueRank, node.arrayDimensions, initial, false);
        node.on("value_changed", (dataValue) => seen.setValueFromSource(dataValue.value));
    }
    // An array of XmlElement values, which the client does not convert.
    add("XmlArray", "XmlElement", 1, [0], { dataType: DataType.XmlElement, arrayType: 1, value: ["<a/>", "<b/>"] }, false);
    // An open array, a text and a byte string for long writes.
    add("Bulk", "Int32", 1, [0], { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([0]) });
    add("Text", "String", -1, null, { dataType: DataType.String, value: "" });
    add("Bytes", "ByteString", -1, null, { dataType: DataType.ByteString, value: Buffer.alloc(0) });
    // Another client changes element 0 of this array whenever a Write naming it arrives, before
    // the write is served: a write of another element must keep that change.
    const contended = add("Contended", "Int32", 1, [0],
        { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([0, 0, 0, 0]) });
    server.on("request", (request) => {
        if (request.constructor.name === "WriteRequest" &&
            (request.nodesToWrite || []).some((item) => item.nodeId && item.nodeId.toString() === contended.nodeId.toString())) {
            const values = Int32Array.from(contended.readValue().value.value);
            values[0] += 1;
            contended.setValueFromSource({ dataType: DataType.Int32, arrayType: 1, value: values });
        }
    });
    // An array whose elements cannot be written one by one: a write with an index range is
    // refused with BadWriteNotSupported, a whole write is taken.
    const wholeOnly = add("WholeOnly", "Int32", 1, [0], { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([1, 2, 3]) });
    refuseIndexRangeWrites(wholeOnly, StatusCodes.BadWriteNotSupported);

    // The first Read of this variable that a client sends after writing it fails (the status is
    // set while that request is served, and the value kept).
    const flaky = add("ReadBackFails", "Int32", -1, null, { dataType: DataType.Int32, value: 0 });
    const names = (request, list) => (request[list] || []).some((item) => item.nodeId && item.nodeId.toString() === flaky.nodeId.toString());
    let failArmed = false;
    let failing = false;
    server.on("request", (request) => {
        if (request.constructor.name === "WriteRequest" && names(request, "nodesToWrite")) {
            failArmed = true;
        } else if (failArmed && request.constructor.name === "ReadRequest" && names(request, "nodesToRead")) {
            failArmed = false;
            failing = true;
            flaky.setValueFromSource(flaky.readValue().value, StatusCodes.BadResourceUnavailable);
        }
    });
    server.on("response", (response) => {
        if (failing && response.constructor.name === "ReadResponse") {
            failing = false;
            flaky.setValueFromSource(flaky.readValue().value, StatusCodes.Good);
        }
    });
}

function buildAddressSpace(server) {
    const addressSpace = server.engine.addressSpace;
    const ns = addressSpace.getOwnNamespace();
    const typesNamespace = addressSpace.getNamespace("urn:zuvo:test-peer:types");
    const objects = addressSpace.rootFolder.objects;

    const demo = ns.addFolder(objects, { browseName: "Demo", nodeId: "s=Demo" });

    const scalars = ns.addFolder(demo, { browseName: "Scalars", nodeId: "s=Demo.Scalars" });
    for (const [name, dataType, value] of scalarSamples) {
        addVariable(ns, scalars, name, `Demo.Scalars.${name}`, DataType[dataType], new Variant({ dataType, value, arrayType: 0 }));
    }
    addVariable(ns, scalars, "ReadOnlyInt32", "Demo.Scalars.ReadOnlyInt32", "Int32",
        new Variant({ dataType: DataType.Int32, value: 17 }), false);

    const arrays = ns.addFolder(demo, { browseName: "Arrays", nodeId: "s=Demo.Arrays" });
    for (const [name, dataType, value] of arraySamples) {
        addVariable(ns, arrays, name, `Demo.Arrays.${name}`, DataType[dataType], new Variant({ dataType, value, arrayType: 1 }));
    }
    addVariable(ns, arrays, "EmptyInt32", "Demo.Arrays.EmptyInt32", "Int32",
        new Variant({ dataType: DataType.Int32, arrayType: 1, value: new Int32Array([]) }));
    addVariable(ns, arrays, "MatrixInt32", "Demo.Arrays.MatrixInt32", "Int32",
        new Variant({ dataType: DataType.Int32, arrayType: 2, dimensions: [2, 3], value: new Int32Array([1, 2, 3, 4, 5, 6]) }));

    addEdgeValues(server, ns, demo, addressSpace, typesNamespace);

    // Objects with children, a nested object and a property.
    const motor = ns.addObject({ organizedBy: demo, browseName: "Motor", nodeId: "s=Demo.Motor" });
    addVariable(ns, motor, "Speed", "Demo.Motor.Speed", "Double", new Variant({ dataType: DataType.Double, value: 1450.5 }));
    addVariable(ns, motor, "Running", "Demo.Motor.Running", "Boolean", new Variant({ dataType: DataType.Boolean, value: true }));
    ns.addVariable({
        propertyOf: motor,
        browseName: "SerialNumber",
        nodeId: "s=Demo.Motor.SerialNumber",
        dataType: "String",
        value: { dataType: DataType.String, value: "SN-0001" },
    });
    const bearing = ns.addObject({ componentOf: motor, browseName: "Bearing", nodeId: "s=Demo.Motor.Bearing" });
    addVariable(ns, bearing, "Temperature", "Demo.Motor.Bearing.Temperature", "Double",
        new Variant({ dataType: DataType.Double, value: 42.25 }));

    // Structures and enumerations from the NodeSet2 file.
    const structures = ns.addFolder(demo, { browseName: "Structures", nodeId: "s=Demo.Structures" });
    const pointType = typesNamespace.findDataType("PointType");
    const sampleType = typesNamespace.findDataType("SampleType");
    const colorEnum = typesNamespace.findDataType("ColorEnum");
    const modeEnum = typesNamespace.findDataType("ModeEnum");
    const makeSample = (name, x) =>
        addressSpace.constructExtensionObject(sampleType, {
            name,
            position: addressSpace.constructExtensionObject(pointType, { x, y: -x }),
            values: [x, x * 2, x * 3],
            color: 2,
            mode: 5,
        });
    ns.addVariable({ componentOf: structures, browseName: "Point", nodeId: "s=Demo.Structures.Point", dataType: pointType,
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: { dataType: DataType.ExtensionObject, value: addressSpace.constructExtensionObject(pointType, { x: 1.5, y: 2.5 }) } });
    ns.addVariable({ componentOf: structures, browseName: "Sample", nodeId: "s=Demo.Structures.Sample", dataType: sampleType,
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: { dataType: DataType.ExtensionObject, value: makeSample("first", 1) } });
    ns.addVariable({ componentOf: structures, browseName: "SampleArray", nodeId: "s=Demo.Structures.SampleArray",
        dataType: sampleType, valueRank: 1, arrayDimensions: [0],
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: { dataType: DataType.ExtensionObject, arrayType: 1, value: [makeSample("a", 1), makeSample("b", 2)] } });
    ns.addVariable({ componentOf: structures, browseName: "Color", nodeId: "s=Demo.Structures.Color", dataType: colorEnum,
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: { dataType: DataType.Int32, value: 1 } });
    ns.addVariable({ componentOf: structures, browseName: "Mode", nodeId: "s=Demo.Structures.Mode", dataType: modeEnum,
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: { dataType: DataType.Int32, value: 10 } });

    // A method with input and output arguments.
    const methods = ns.addObject({ organizedBy: demo, browseName: "Methods", nodeId: "s=Demo.Methods" });
    const add = ns.addMethod(methods, {
        browseName: "Add",
        nodeId: "s=Demo.Methods.Add",
        inputArguments: [
            { name: "a", dataType: DataType.Double, description: { text: "first addend" } },
            { name: "b", dataType: DataType.Double, description: { text: "second addend" } },
        ],
        outputArguments: [{ name: "sum", dataType: DataType.Double }],
    });
    // bindMethod needs a function of two or three parameters.
    add.bindMethod((inputArguments, context, callback) => {
        const sum = inputArguments[0].value + inputArguments[1].value;
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [{ dataType: DataType.Double, value: sum }] });
    });
    // Two inputs of different types, two outputs; factor 0 is answered with BadInvalidArgument.
    const scaleMethod = ns.addMethod(methods, {
        browseName: "Scale",
        nodeId: "s=Demo.Methods.Scale",
        inputArguments: [
            { name: "value", dataType: DataType.Double },
            { name: "factor", dataType: DataType.Int32 },
        ],
        outputArguments: [{ name: "result", dataType: DataType.Double }, { name: "text", dataType: DataType.String }],
    });
    scaleMethod.bindMethod((inputArguments, context, callback) => {
        const factor = inputArguments[1].value;
        if (factor === 0) {
            callback(null, { statusCode: StatusCodes.BadInvalidArgument });
            return;
        }
        const result = inputArguments[0].value * factor;
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [
            { dataType: DataType.Double, value: result }, { dataType: DataType.String, value: `x${factor}` }] });
    });

    // A method whose InputArguments property holds a text instead of a list of Arguments.
    const broken = ns.addMethod(methods, { browseName: "BrokenArguments", nodeId: "s=Demo.Methods.BrokenArguments",
        outputArguments: [{ name: "done", dataType: DataType.Boolean }] });
    ns.addVariable({ propertyOf: broken, browseName: new QualifiedName({ namespaceIndex: 0, name: "InputArguments" }),
        nodeId: "s=Demo.Methods.BrokenArguments.InputArguments", dataType: "String",
        value: { dataType: DataType.String, value: "not a list of arguments" } });
    broken.bindMethod((inputArguments, context, callback) =>
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [{ dataType: DataType.Boolean, value: true }] }));

    const routeType = typesNamespace.findDataType("RouteType");
    ns.addVariable({ componentOf: structures, browseName: "Route", nodeId: "s=Demo.Structures.Route", dataType: routeType,
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: { dataType: DataType.ExtensionObject, value: addressSpace.constructExtensionObject(routeType, {
            name: "route",
            points: [addressSpace.constructExtensionObject(pointType, { x: 1, y: 2 }),
                addressSpace.constructExtensionObject(pointType, { x: 3, y: 4 })],
        }) } });

    // A variable of the abstract Structure type, which has no definition: read as the tree of its
    // children.
    const rawRecord = ns.addVariable({ componentOf: structures, browseName: "RawRecord", nodeId: "s=Demo.Structures.RawRecord",
        dataType: "Structure",
        value: { dataType: DataType.ExtensionObject, value: addressSpace.constructExtensionObject(pointType, { x: 0, y: 0 }) } });
    addVariable(ns, rawRecord, "Id", "Demo.Structures.RawRecord.Id", "Int32", new Variant({ dataType: DataType.Int32, value: 7 }));
    addVariable(ns, rawRecord, "Label", "Demo.Structures.RawRecord.Label", "String",
        new Variant({ dataType: DataType.String, value: "raw" }));

    // A second owner of the Add method: the method then has two hierarchical parents.
    const shared = ns.addObject({ organizedBy: demo, browseName: "Shared", nodeId: "s=Demo.Shared" });
    shared.addReference({ referenceType: "HasComponent", nodeId: add.nodeId });

    // A hierarchy that loops back on itself: Loop -> Inner -> (Organizes) Loop.
    const loop = ns.addObject({ organizedBy: demo, browseName: "Loop", nodeId: "s=Demo.Loop" });
    const inner = ns.addObject({ componentOf: loop, browseName: "Inner", nodeId: "s=Demo.Loop.Inner" });
    addVariable(ns, inner, "Level", "Demo.Loop.Inner.Level", "Int32", new Variant({ dataType: DataType.Int32, value: 1 }));
    inner.addReference({ referenceType: "Organizes", nodeId: loop.nodeId });

    // A chain of 40 nested objects, deeper than a tree read follows.
    let deepParent = ns.addObject({ organizedBy: demo, browseName: "Deep", nodeId: "s=Demo.Deep" });
    for (let level = 0; level < 40; ++level) {
        deepParent = ns.addObject({ componentOf: deepParent, browseName: "Next", nodeId: `s=Demo.Deep.${level}` });
    }

    // Browse names that need escaping in symbol paths.
    const special = ns.addFolder(demo, { browseName: "SpecialNames", nodeId: "s=Demo.SpecialNames" });
    for (const [index, name] of ["A::B", "Arr[0]", "Close]", "Open["].entries()) {
        addVariable(ns, special, name, `Demo.SpecialNames.${index}`, "Int32", new Variant({ dataType: DataType.Int32, value: index }));
    }

    // A folder with many children, for browse paging.
    const many = ns.addFolder(demo, { browseName: "Many", nodeId: "s=Demo.Many" });
    for (let i = 0; i < 250; ++i) {
        const name = `Item${String(i).padStart(3, "0")}`;
        addVariable(ns, many, name, `Demo.Many.${name}`, "Int32", new Variant({ dataType: DataType.Int32, value: i }));
    }

    // A small folder for the symbol-list tests: objects, variables of built-in, derived,
    // enumeration and structure types, arrays of fixed, open and unstated length, objects named
    // by digits, an object without children and a method.
    const schemaTest = ns.addFolder(objects, { browseName: "SchemaTest", nodeId: "s=SchemaTest" });
    const pump = ns.addObject({ organizedBy: schemaTest, browseName: "Pump", nodeId: "s=SchemaTest.Pump" });
    addVariable(ns, pump, "Flow", "SchemaTest.Pump.Flow", "Double", new Variant({ dataType: DataType.Double, value: 2.5 }));
    pump.addReference({ referenceType: "Organizes", nodeId: schemaTest.nodeId });   // a hierarchical cycle
    const slots = ns.addObject({ organizedBy: schemaTest, browseName: "Slots", nodeId: "s=SchemaTest.Slots" });
    for (const slotName of ["0", "1"]) {
        const slot = ns.addObject({ organizedBy: slots, browseName: slotName, nodeId: `s=SchemaTest.Slots.${slotName}` });
        addVariable(ns, slot, "Load", `SchemaTest.Slots.${slotName}.Load`, "Int32", new Variant({ dataType: DataType.Int32, value: 1 }));
    }
    const other = ns.addObject({ organizedBy: slots, browseName: "Other", nodeId: "s=SchemaTest.Slots.Other" });
    addVariable(ns, other, "Label", "SchemaTest.Slots.Other.Label", "String", new Variant({ dataType: DataType.String, value: "x" }));
    ns.addObject({ organizedBy: schemaTest, browseName: "Empty", nodeId: "s=SchemaTest.Empty" });
    const valveType = ns.addObjectType({ browseName: "ValveType", nodeId: "s=SchemaTest.ValveType" });
    const valve = ns.addObject({ organizedBy: schemaTest, browseName: "Valve", nodeId: "s=SchemaTest.Valve", typeDefinition: valveType });
    addVariable(ns, valve, "Open", "SchemaTest.Valve.Open", "Boolean", new Variant({ dataType: DataType.Boolean, value: false }));
    addVariable(ns, schemaTest, "Level", "SchemaTest.Level", "Double", new Variant({ dataType: DataType.Double, value: 1.5 }));
    addVariable(ns, schemaTest, "Counts", "SchemaTest.Counts", "Int32",
        new Variant({ dataType: DataType.Int32, arrayType: 1, value: new Int32Array([1, 2]) }));
    addVariable(ns, schemaTest, "Matrix", "SchemaTest.Matrix", "UInt16",
        new Variant({ dataType: DataType.UInt16, arrayType: 2, dimensions: [2, 3], value: new Uint16Array(6) }));
    const unsized = ns.addVariable({ componentOf: schemaTest, browseName: "Unsized", nodeId: "s=SchemaTest.Unsized",
        dataType: "Int32", valueRank: 1, value: { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([3]) } });
    unsized.arrayDimensions = null;   // an array that states no ArrayDimensions at all
    ns.addVariable({ componentOf: schemaTest, browseName: "Interval", nodeId: "s=SchemaTest.Interval", dataType: "Duration",
        value: { dataType: DataType.Double, value: 250 } });
    ns.addVariable({ componentOf: schemaTest, browseName: "Color", nodeId: "s=SchemaTest.Color", dataType: colorEnum,
        value: { dataType: DataType.Int32, value: 1 } });
    ns.addVariable({ componentOf: schemaTest, browseName: "Mode", nodeId: "s=SchemaTest.Mode", dataType: modeEnum,
        value: { dataType: DataType.Int32, value: 5 } });
    ns.addVariable({ componentOf: schemaTest, browseName: "Point", nodeId: "s=SchemaTest.Point", dataType: pointType,
        value: { dataType: DataType.ExtensionObject, value: addressSpace.constructExtensionObject(pointType, { x: 1, y: 2 }) } });
    ns.addMethod(schemaTest, { browseName: "Reset", nodeId: "s=SchemaTest.Reset", inputArguments: [], outputArguments: [] })
        .bindMethod((inputArguments, context, callback) => callback(null, { statusCode: StatusCodes.Good }));

    // Optional scale tree: groups of 100 variables.
    if (config.scale > 0) {
        const scale = ns.addFolder(demo, { browseName: "Scale", nodeId: "s=Demo.Scale" });
        let group = null;
        for (let i = 0; i < config.scale; ++i) {
            if (i % 100 === 0) {
                const groupName = `Group${String(i / 100).padStart(4, "0")}`;
                group = ns.addFolder(scale, { browseName: groupName, nodeId: `s=Demo.Scale.${groupName}` });
            }
            const name = `Var${String(i).padStart(6, "0")}`;
            addVariable(ns, group, name, `Demo.Scale.${name}`, "Double", new Variant({ dataType: DataType.Double, value: i }));
        }
    }

    // Optional wide folder: N Int32 variables side by side (value = index), for first contact
    // with a large folder.
    if (config.wide > 0) {
        const wide = ns.addFolder(demo, { browseName: "Wide", nodeId: "s=Demo.Wide" });
        for (let i = 0; i < config.wide; ++i) {
            const name = `Var${String(i).padStart(5, "0")}`;
            addVariable(ns, wide, name, `Demo.Wide.${name}`, "Int32", new Variant({ dataType: DataType.Int32, value: i }));
        }
    }

    // Read requests that name at least one node of this namespace (watchdog and namespace-table
    // reads do not count), so tests can count the Read calls a client makes.
    const diagnostics = ns.addFolder(demo, { browseName: "Diagnostics", nodeId: "s=Demo.Diagnostics" });
    ns.addVariable({
        componentOf: diagnostics,
        browseName: "ReadRequests",
        nodeId: "s=Demo.Diagnostics.ReadRequests",
        dataType: "UInt32",
        accessLevel: "CurrentRead",
        userAccessLevel: "CurrentRead",
        minimumSamplingInterval: 0,
        value: { get: () => new Variant({ dataType: DataType.UInt32, value: ownReadRequests }) },
    });
    // Browse and BrowseNext requests of every session, so tests can count the browsing a client does.
    ns.addVariable({
        componentOf: diagnostics,
        browseName: "BrowseRequests",
        nodeId: "s=Demo.Diagnostics.BrowseRequests",
        dataType: "UInt32",
        accessLevel: "CurrentRead",
        userAccessLevel: "CurrentRead",
        minimumSamplingInterval: 0,
        value: { get: () => new Variant({ dataType: DataType.UInt32, value: browseRequests }) },
    });
    server.on("request", (request) => {
        if (request.constructor.name === "BrowseRequest" || request.constructor.name === "BrowseNextRequest") {
            browseRequests += 1;
        }
        if (request.constructor.name === "ReadRequest" &&
            (request.nodesToRead || []).some((item) => item.nodeId && item.nodeId.namespace === ns.index)) {
            ownReadRequests += 1;
        }
    });

    publishBinaryDictionary(addressSpace, ns, typesNamespace);
    addInteropNodes(addressSpace, ns, typesNamespace, demo);
    addShapeNodes(addressSpace, ns, typesNamespace, demo);
    addAnswerNodes(addressSpace, ns, typesNamespace, demo);
    addNullNodes(addressSpace, ns, demo);
    addWriteBackNodes(addressSpace, ns, typesNamespace, demo);
    addLargeNodes(ns, demo);
}

// Four ByteString variables A to D of Demo.Large, each as long as Size (writable, 0 at the
// start) says: read together they make a response as large as a test needs.
function addLargeNodes(ns, demo) {
    const large = ns.addFolder(demo, { browseName: "Large", nodeId: "s=Demo.Large" });
    let bytes = Buffer.alloc(0);
    ns.addVariable({ componentOf: large, browseName: "Size", nodeId: "s=Demo.Large.Size", dataType: "Int32",
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite", minimumSamplingInterval: 0,
        value: {
            get: () => new Variant({ dataType: DataType.Int32, value: bytes.length }),
            set: (variant) => {
                bytes = Buffer.alloc(Math.max(0, variant.value), 0x5a);
                return StatusCodes.Good;
            },
        } });
    for (const name of ["A", "B", "C", "D"]) {
        ns.addVariable({ componentOf: large, browseName: name, nodeId: `s=Demo.Large.${name}`, dataType: "ByteString",
            accessLevel: "CurrentRead", userAccessLevel: "CurrentRead", minimumSamplingInterval: 0,
            value: { get: () => new Variant({ dataType: DataType.ByteString, value: bytes }) } });
    }
}

// Values that must be written back as they read, in Demo.WriteBack, each kept as it is written
// (as other servers keep them: node-opcua itself refuses some of them): BaseDataType matrices
// holding Doubles, plain and each in a Variant of its own; a time; times that hold the null time
// 1601-01-01 in an array, a matrix and an object; a ByteString array with a null element and an
// Image matrix of nulls; arrays and a matrix of the abstract Structure type; an enumeration
// holding a value outside its list; an array and a matrix of Variants holding different types; an
// array of Ranges with a null element.
function addWriteBackNodes(addressSpace, ns, typesNamespace, demo) {
    const writeBack = ns.addFolder(demo, { browseName: "WriteBack", nodeId: "s=Demo.WriteBack" });
    const add = (parent, name, dataType, valueRank, arrayDimensions, initial) => {
        let kept = new Variant(initial);
        return ns.addVariable({ componentOf: parent, browseName: name, nodeId: `s=${parent.nodeId.value}.${name}`,
            dataType, valueRank, arrayDimensions, accessLevel: "CurrentRead | CurrentWrite",
            userAccessLevel: "CurrentRead | CurrentWrite", minimumSamplingInterval: 0,
            value: { get: () => kept, set: (variant) => { kept = variant; return StatusCodes.Good; } } });
    };
    const matrix = (dataType, values) => ({ dataType, arrayType: VariantArrayType.Matrix, dimensions: [2, 3], value: values });
    const nullTime = new Date(Date.UTC(1601, 0, 1));
    const time = new Date(Date.UTC(2024, 4, 7, 7, 8, 9));
    const pointType = typesNamespace.findDataType("PointType");
    const point = (x, y) => addressSpace.constructExtensionObject(pointType, { x, y });

    add(writeBack, "AnyMatrix", "BaseDataType", 2, [2, 3], matrix(DataType.Double, new Float64Array([1, 2, 3, 4, 5, 6])));
    add(writeBack, "AnyVariantMatrix", "BaseDataType", 2, [2, 3], matrix(DataType.Variant,
        [1, 2, 3, 4, 5, 6].map((value) => new Variant({ dataType: DataType.Double, value }))));
    add(writeBack, "Time", "DateTime", -1, null, { dataType: DataType.DateTime, value: time });
    add(writeBack, "Times", "DateTime", 1, [0], { dataType: DataType.DateTime, arrayType: VariantArrayType.Array,
        value: [nullTime, time] });
    add(writeBack, "TimeMatrix", "UtcTime", 2, [2, 2], { dataType: DataType.DateTime, arrayType: VariantArrayType.Matrix,
        dimensions: [2, 2], value: [time, nullTime, nullTime, time] });
    const holder = ns.addObject({ organizedBy: writeBack, browseName: "Holder", nodeId: "s=Demo.WriteBack.Holder" });
    add(holder, "Started", "DateTime", -1, null, { dataType: DataType.DateTime, value: nullTime });
    add(holder, "Level", "Double", -1, null, { dataType: DataType.Double, value: 1.5 });
    add(writeBack, "Bytes", "ByteString", 1, [0], { dataType: DataType.ByteString, arrayType: VariantArrayType.Array,
        value: [Buffer.from([1, 2]), null] });
    add(writeBack, "Images", "Image", 2, [2, 2], { dataType: DataType.ByteString, arrayType: VariantArrayType.Matrix,
        dimensions: [2, 2], value: [null, null, null, null] });
    add(writeBack, "Structures", "Structure", 1, [0], { dataType: DataType.ExtensionObject,
        arrayType: VariantArrayType.Array, value: [point(1, 2), null, point(5, 6)] });
    add(writeBack, "StructureMatrix", "Structure", 2, [2, 3], matrix(DataType.ExtensionObject,
        [point(1, 1), null, point(1, 3), null, point(2, 2), null]));
    add(writeBack, "NullStructures", "Structure", 1, [0], { dataType: DataType.ExtensionObject,
        arrayType: VariantArrayType.Array, value: null });
    add(writeBack, "Color", typesNamespace.findDataType("ColorEnum"), -1, null, { dataType: DataType.Int32, value: 7 });
    const held = (dataType, value) => new Variant({ dataType, value });
    add(writeBack, "Variants", "BaseDataType", 1, [0], { dataType: DataType.Variant, arrayType: VariantArrayType.Array,
        value: [held(DataType.Double, 1), held(DataType.UInt32, 2), held(DataType.String, "three"),
            held(DataType.Boolean, true), held(DataType.Float, 5.5)] });
    add(writeBack, "VariantMatrix", "BaseDataType", 2, [2, 2], { dataType: DataType.Variant,
        arrayType: VariantArrayType.Matrix, dimensions: [2, 2],
        value: [held(DataType.Int16, -6), held(DataType.String, "b"), held(DataType.Boolean, false), held(DataType.Double, 0.5)] });
    const range = (low, high) => addressSpace.constructExtensionObject(resolveNodeId("i=884"), { low, high });
    // node-opcua checks the elements of a value after its setter took it and answers a null element
    // of an array of a concrete structure with BadInternalError; other servers keep it, and so does
    // this variable: a whole write is kept as it is given (a write of elements alone is refused
    // with BadWriteNotSupported, so a client sends the whole array).
    let ranges = new Variant({ dataType: DataType.ExtensionObject, arrayType: VariantArrayType.Array,
        value: [range(0, 10), null] });
    const rangesNode = ns.addVariable({ componentOf: writeBack, browseName: "Ranges", nodeId: "s=Demo.WriteBack.Ranges",
        dataType: "Range", valueRank: 1, arrayDimensions: [0], accessLevel: "CurrentRead | CurrentWrite",
        userAccessLevel: "CurrentRead | CurrentWrite", minimumSamplingInterval: 0, value: { get: () => ranges } });
    rangesNode.writeValue = (context, dataValue, ...rest) => {
        const indexRange = rest.length === 2 ? rest[0] : null;
        const callback = rest[rest.length - 1];
        if (indexRange && !NumericRange.coerce(indexRange).isEmpty()) {
            callback(null, StatusCodes.BadWriteNotSupported);
            return;
        }
        ranges = dataValue.value;
        callback(null, StatusCodes.Good);
    };
}

// Makes a variable answer every write with an index range with `statusCode`; whole writes are
// taken.
function refuseIndexRangeWrites(node, statusCode) {
    const writeWhole = node.writeValue.bind(node);
    node.writeValue = (context, dataValue, ...rest) => {
        const indexRange = rest.length === 2 ? rest[0] : null;
        const callback = rest[rest.length - 1];
        if (indexRange && !NumericRange.coerce(indexRange).isEmpty()) {
            callback(null, statusCode);
            return;
        }
        writeWhole(context, dataValue, ...rest);
    };
}

// Values whose read shape and schema must agree, in Demo.Shapes: an object with write-only
// members, absent optional fields and a union; a Variant node holding a scalar whose write with
// an index range is answered BadIndexRangeNoData (as other servers answer it); a NodeId value
// whose numeric identifier is the largest unsigned 32-bit number.
function addShapeNodes(addressSpace, ns, typesNamespace, demo) {
    const level = (readable, writable) => {
        const text = [readable ? "CurrentRead" : null, writable ? "CurrentWrite" : null].filter(Boolean).join(" | ");
        return { accessLevel: text, userAccessLevel: text };
    };
    const shapes = ns.addFolder(demo, { browseName: "Shapes", nodeId: "s=Demo.Shapes" });
    const device = ns.addObject({ organizedBy: shapes, browseName: "Device", nodeId: "s=Demo.Shapes.Device" });
    const member = (name, dataType, value, readable = true, extra = {}) =>
        ns.addVariable({ componentOf: device, browseName: name, nodeId: `s=Demo.Shapes.Device.${name}`, dataType,
            ...level(readable, true), value, ...extra });
    member("WriteOnly", "Int32", { dataType: DataType.Int32, value: 0 }, false);
    member("WriteOnlyArr", "Int32", { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([0, 0]) }, false,
        { valueRank: 1, arrayDimensions: [0] });
    member("Level", "Double", { dataType: DataType.Double, value: 0.5 });
    const optionalType = typesNamespace.findDataType("OptionalFieldsType");
    const choiceType = typesNamespace.findDataType("ChoiceType");
    member("Settings", optionalType,
        { dataType: DataType.ExtensionObject, value: addressSpace.constructExtensionObject(optionalType, { a: 1 }) });
    member("Pick", choiceType, { dataType: DataType.ExtensionObject,
        value: addressSpace.constructExtensionObject(choiceType, { switchField: 2, optionB: "b" }) });

    const anyScalar = ns.addVariable({ componentOf: shapes, browseName: "AnyScalar", nodeId: "s=Demo.Shapes.AnyScalar",
        dataType: "BaseDataType", ...level(true, true), value: { dataType: DataType.Double, value: 2.5 } });
    refuseIndexRangeWrites(anyScalar, StatusCodes.BadIndexRangeNoData);

    ns.addVariable({ componentOf: shapes, browseName: "LargestNumericId", nodeId: "s=Demo.Shapes.LargestNumericId",
        dataType: "NodeId", ...level(true, true),
        value: { dataType: DataType.NodeId, value: new NodeId(NodeIdType.NUMERIC, 4294967295, 1) } });
}

// Nodes whose answers must be the values they hold, in Demo.Answers: arrays of structures of open
// and of fixed length (each written whole), an object with a variable that holds no value and an
// XmlElement member, and a method whose argument is of the abstract BaseDataType.
function addAnswerNodes(addressSpace, ns, typesNamespace, demo) {
    const writable = { accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite" };
    const answers = ns.addFolder(demo, { browseName: "Answers", nodeId: "s=Demo.Answers" });
    const pointType = typesNamespace.findDataType("PointType");
    const points = () => [[1, 2], [3, 4], [5, 6]].map(([x, y]) => addressSpace.constructExtensionObject(pointType, { x, y }));
    ns.addVariable({ componentOf: answers, browseName: "Points", nodeId: "s=Demo.Answers.Points", dataType: pointType,
        valueRank: 1, arrayDimensions: [0], ...writable,
        value: { dataType: DataType.ExtensionObject, arrayType: 1, value: points() } });
    ns.addVariable({ componentOf: answers, browseName: "FixedPoints", nodeId: "s=Demo.Answers.FixedPoints",
        dataType: pointType, valueRank: 1, arrayDimensions: [3], ...writable,
        value: { dataType: DataType.ExtensionObject, arrayType: 1, value: points() } });

    // As a server publishes an optional array it has nothing for: the variable holds no value.
    const holder = ns.addObject({ organizedBy: answers, browseName: "Holder", nodeId: "s=Demo.Answers.Holder" });
    ns.addVariable({ componentOf: holder, browseName: "Level", nodeId: "s=Demo.Answers.Holder.Level", dataType: "Double",
        value: { dataType: DataType.Double, value: 1.5 } });
    const nothing = ns.addVariable({ componentOf: holder, browseName: "Nothing", nodeId: "s=Demo.Answers.Holder.Nothing",
        dataType: pointType, valueRank: 1, arrayDimensions: [0] });
    nothing.setValueFromSource({ dataType: DataType.Null });
    ns.addVariable({ componentOf: holder, browseName: "Xml", nodeId: "s=Demo.Answers.Holder.Xml", dataType: "XmlElement",
        value: { dataType: DataType.XmlElement, value: "<a/>" } });

    ns.addMethod(answers, {
        browseName: "TakesAny",
        nodeId: "s=Demo.Answers.TakesAny",
        inputArguments: [{ name: "value", dataType: DataType.Variant }],
        outputArguments: [{ name: "done", dataType: DataType.Boolean }],
    }).bindMethod((inputArguments, context, callback) =>
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [{ dataType: DataType.Boolean, value: true }] }));
}

// Values that hold nothing or that plain JSON cannot hold, in Demo.Nulls: null structures (an
// ExtensionObject without a body) alone, in arrays, in a matrix and in an object; null and empty
// arrays of a structure type; a null ByteString; NaN and infinities; arrays and matrices of types
// the client does not convert; times outside what a 64-bit count of nanoseconds since 1970 holds.
function addNullNodes(addressSpace, ns, demo) {
    const nulls = ns.addFolder(demo, { browseName: "Nulls", nodeId: "s=Demo.Nulls" });
    // Given through a getter: node-opcua checks the elements of a value it is given to keep
    // (a null element of a structure array is refused), not those a getter answers.
    const add = (parent, name, dataType, valueRank, arrayDimensions, value) =>
        ns.addVariable({ componentOf: parent, browseName: name, nodeId: `s=${parent.nodeId.value}.${name}`, dataType,
            valueRank, arrayDimensions, accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
            minimumSamplingInterval: 100, value: { get: () => new Variant(value) } });
    const range = (low, high) => addressSpace.constructExtensionObject(resolveNodeId("i=884"), { low, high });
    const nullStructure = { dataType: DataType.ExtensionObject, value: null };

    add(nulls, "Range", "Range", -1, null, nullStructure);
    add(nulls, "Structures", "Structure", 1, [0],
        { dataType: DataType.ExtensionObject, arrayType: 1, value: new Array(10).fill(null) });
    add(nulls, "StructureMatrix", "Structure", 2, [2, 3],
        { dataType: DataType.ExtensionObject, arrayType: 2, dimensions: [2, 3], value: new Array(6).fill(null) });
    add(nulls, "Ranges", "Range", 1, [0], { dataType: DataType.ExtensionObject, arrayType: 1, value: [range(0, 10), null] });
    add(nulls, "EmptyServers", "RedundantServerDataType", 1, [0], { dataType: DataType.ExtensionObject, arrayType: 1, value: [] });
    add(nulls, "NullServers", "RedundantServerDataType", 1, [0], { dataType: DataType.ExtensionObject, arrayType: 1, value: null });
    const holder = ns.addObject({ organizedBy: nulls, browseName: "Holder", nodeId: "s=Demo.Nulls.Holder" });
    add(holder, "Level", "Double", -1, null, { dataType: DataType.Double, value: 1.5 });
    add(holder, "Limits", "Range", -1, null, nullStructure);
    add(holder, "Ranges", "Range", 1, [0], { dataType: DataType.ExtensionObject, arrayType: 1, value: [null, range(1, 2)] });
    add(holder, "Servers", "RedundantServerDataType", 1, [0], { dataType: DataType.ExtensionObject, arrayType: 1, value: [] });

    add(nulls, "NullBytes", "ByteString", -1, null, { dataType: DataType.ByteString, value: null });
    add(nulls, "BytesArray", "ByteString", 1, [0], { dataType: DataType.ByteString, arrayType: 1, value: [null, Buffer.from([7])] });
    add(nulls, "NaN", "Double", -1, null, { dataType: DataType.Double, value: NaN });
    add(nulls, "Infinity", "Double", -1, null, { dataType: DataType.Double, value: Infinity });
    add(nulls, "FloatMinusInfinity", "Float", -1, null, { dataType: DataType.Float, value: -Infinity });
    add(nulls, "Doubles", "Double", 1, [0],
        { dataType: DataType.Double, arrayType: 1, value: new Float64Array([NaN, 1.5, -Infinity]) });
    add(nulls, "XmlMatrix", "XmlElement", 2, [2, 2],
        { dataType: DataType.XmlElement, arrayType: 2, dimensions: [2, 2], value: ["<a/>", "<b/>", "<c/>", "<d/>"] });
    const dataValues = (count) => Array.from({ length: count }, (_, i) => new DataValue({
        value: new Variant({ dataType: DataType.Int32, value: i }) }));
    add(nulls, "DataValues", "DataValue", 1, [0], { dataType: DataType.DataValue, arrayType: 1, value: dataValues(2) });
    add(nulls, "DataValueMatrix", "DataValue", 2, [1, 2],
        { dataType: DataType.DataValue, arrayType: 2, dimensions: [1, 2], value: dataValues(2) });
    add(nulls, "DiagnosticInfoMatrix", "DiagnosticInfo", 2, [2, 1],
        { dataType: DataType.DiagnosticInfo, arrayType: 2, dimensions: [2, 1], value: [{}, {}] });
    add(nulls, "Latest", "DateTime", -1, null, { dataType: DataType.DateTime, value: new Date(Date.UTC(9999, 11, 31)) });
    add(nulls, "Old", "DateTime", -1, null, { dataType: DataType.DateTime, value: new Date(Date.UTC(1650, 0, 1)) });
}

// Nodes as other server implementations publish them: an enumeration whose DataType states
// neither strings nor values nor a definition (the standard ServerState stripped of them),
// Variant nodes (DataType BaseDataType), a structure with optional fields, a union, a method
// whose input argument has fixed ArrayDimensions, methods without inputs that count their calls,
// and arrays of enumerations and of a derived type.
function addInteropNodes(addressSpace, ns, typesNamespace, demo) {
    const writable = { accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite" };
    const interop = ns.addFolder(demo, { browseName: "Interop", nodeId: "s=Demo.Interop" });

    const serverState = addressSpace.findDataType("ServerState");
    const enumStrings = serverState.getPropertyByName("EnumStrings");
    if (enumStrings) {
        addressSpace.deleteNode(enumStrings);
    }
    serverState.$fullDefinition = null;   // DataTypeDefinition then answers BadAttributeIdInvalid
    ns.addVariable({ componentOf: interop, browseName: "State", nodeId: "s=Demo.Interop.State", dataType: serverState,
        ...writable, value: { dataType: DataType.Int32, value: 0 } });

    ns.addVariable({ componentOf: interop, browseName: "AnyDouble", nodeId: "s=Demo.Interop.AnyDouble",
        dataType: "BaseDataType", ...writable, value: { dataType: DataType.Double, value: 2.5 } });
    ns.addVariable({ componentOf: interop, browseName: "AnyText", nodeId: "s=Demo.Interop.AnyText",
        dataType: "BaseDataType", ...writable, value: { dataType: DataType.String, value: "text" } });
    ns.addVariable({ componentOf: interop, browseName: "AnyInt16", nodeId: "s=Demo.Interop.AnyInt16",
        dataType: "BaseDataType", ...writable, value: { dataType: DataType.Int16, value: -3 } });

    const optionalType = typesNamespace.findDataType("OptionalFieldsType");
    const choiceType = typesNamespace.findDataType("ChoiceType");
    ns.addVariable({ componentOf: interop, browseName: "Optional", nodeId: "s=Demo.Interop.Optional",
        dataType: optionalType, ...writable,
        value: { dataType: DataType.ExtensionObject, value: addressSpace.constructExtensionObject(optionalType, { a: 5, b: 1.5 }) } });
    ns.addVariable({ componentOf: interop, browseName: "Choice", nodeId: "s=Demo.Interop.Choice",
        dataType: choiceType, ...writable,
        value: { dataType: DataType.ExtensionObject,
            value: addressSpace.constructExtensionObject(choiceType, { switchField: 1, optionA: 2.5 }) } });

    // Which server this is: the NodeId and a sibling's name follow --identity.
    const served = identity !== "" ? identity : "default";
    ns.addVariable({ componentOf: interop, browseName: "Identity", nodeId: `s=Demo.Interop.Identity.${served}`,
        dataType: "String", value: { dataType: DataType.String, value: served } });
    ns.addVariable({ componentOf: interop, browseName: `Served_${served}`, nodeId: `s=Demo.Interop.Served.${served}`,
        dataType: "Boolean", value: { dataType: DataType.Boolean, value: true } });

    // Sums exactly five values: the declared length is all it looks at.
    ns.addMethod(interop, {
        browseName: "SumFive",
        nodeId: "s=Demo.Interop.SumFive",
        inputArguments: [{ name: "values", dataType: DataType.Double, valueRank: 1, arrayDimensions: [5] }],
        outputArguments: [{ name: "sum", dataType: DataType.Double }],
    }).bindMethod((inputArguments, context, callback) => {
        const values = inputArguments[0].value;
        let sum = 0;
        for (let i = 0; i < 5; ++i) {
            sum += values[i];
        }
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [{ dataType: DataType.Double, value: sum }] });
    });

    // Methods without input arguments; every call of one counts in Calls, so that a test can show
    // that a command called nothing.
    const interopMethods = ns.addObject({ organizedBy: interop, browseName: "Methods", nodeId: "s=Demo.Interop.Methods" });
    let methodCalls = 0;
    ns.addVariable({ componentOf: interopMethods, browseName: "Calls", nodeId: "s=Demo.Interop.Methods.Calls",
        dataType: "Int32", minimumSamplingInterval: 0,
        value: { get: () => new Variant({ dataType: DataType.Int32, value: methodCalls }) } });
    ns.addMethod(interopMethods, {
        browseName: "NoArgs",
        nodeId: "s=Demo.Interop.Methods.NoArgs",
        outputArguments: [{ name: "answer", dataType: DataType.Int32 }],
    }).bindMethod((inputArguments, context, callback) => {
        methodCalls += 1;
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [{ dataType: DataType.Int32, value: 42 }] });
    });
    ns.addMethod(interopMethods, {
        browseName: "Fail",
        nodeId: "s=Demo.Interop.Methods.Fail",
        outputArguments: [{ name: "code", dataType: DataType.Int32 }],
    }).bindMethod((inputArguments, context, callback) => {
        methodCalls += 1;
        callback(null, { statusCode: StatusCodes.BadInvalidState });
    });
    ns.addMethod(interopMethods, {
        browseName: "Series",
        nodeId: "s=Demo.Interop.Methods.Series",
        outputArguments: [
            { name: "values", dataType: DataType.Int32, valueRank: 1, arrayDimensions: [3] },
            { name: "open", dataType: DataType.Int32, valueRank: 1, arrayDimensions: [0] },
            { name: "label", dataType: DataType.LocalizedText },
        ],
    }).bindMethod((inputArguments, context, callback) => {
        methodCalls += 1;
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [
            { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([1, 2, 3]) },
            { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([4, 5, 6, 7]) },
            { dataType: DataType.LocalizedText, value: new LocalizedText({ locale: "en", text: "three" }) },
        ] });
    });
    // A method whose OutputArguments property holds a text instead of a list of Arguments.
    const brokenOutputs = ns.addMethod(interopMethods, { browseName: "BrokenOutputs",
        nodeId: "s=Demo.Interop.Methods.BrokenOutputs" });
    ns.addVariable({ propertyOf: brokenOutputs, browseName: new QualifiedName({ namespaceIndex: 0, name: "OutputArguments" }),
        nodeId: "s=Demo.Interop.Methods.BrokenOutputs.OutputArguments", dataType: "String",
        value: { dataType: DataType.String, value: "not a list of arguments" } });
    brokenOutputs.bindMethod((inputArguments, context, callback) => {
        methodCalls += 1;
        callback(null, { statusCode: StatusCodes.Good, outputArguments: [{ dataType: DataType.Boolean, value: true }] });
    });

    // Arrays of enumerations: of the nameless ServerState above, of open length and of fixed length,
    // and of ColorEnum (with EnumStrings), of open length.
    const enums = ns.addFolder(interop, { browseName: "Enums", nodeId: "s=Demo.Interop.Enums" });
    const colorEnum = typesNamespace.findDataType("ColorEnum");
    for (const [name, dataType, arrayDimensions] of [["NoNamesArray", serverState, [0]],
        ["NoNamesFixed", serverState, [3]], ["ColorArray", colorEnum, [0]]]) {
        ns.addVariable({ componentOf: enums, browseName: name, nodeId: `s=Demo.Interop.Enums.${name}`, dataType,
            valueRank: 1, arrayDimensions, ...writable,
            value: { dataType: DataType.Int32, arrayType: 1, value: new Int32Array([0, 1, 2]) } });
    }
    // An open-length array of a type derived from a built-in type (Duration, a Double).
    ns.addVariable({ componentOf: interop, browseName: "Durations", nodeId: "s=Demo.Interop.Durations",
        dataType: "Duration", valueRank: 1, arrayDimensions: [0], ...writable,
        value: { dataType: DataType.Double, arrayType: 1, value: new Float64Array([0.5, 1.5]) } });
}

// Stop requests may come while the server is still starting: clean up either way.
let server = null;
let stopping = false;
async function stop() {
    if (stopping) {
        return;
    }
    stopping = true;
    try {
        if (server) {
            await server.shutdown(0);
        }
    } catch (error) {
        log("shutdown failed:", error.message);
    } finally {
        removePki();
        process.exit(0);
    }
}
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

async function main() {
    startPhase = "making its own certificate";
    const privateKeyFile = path.join(pkiRoot, "pki", "own", "private", "private_key.pem");
    dropKeptKeyForNewKey(privateKeyFile);
    const serverCertificateManager = new OPCUACertificateManager({
        rootFolder: path.join(pkiRoot, "pki"),
        automaticallyAcceptUnknownCertificate: acceptUnknownCertificates, // test fixture: trust every client
    });
    await serverCertificateManager.initialize();
    // node-opcua's default certificate lacks 127.0.0.1 and localhost: make ours first.
    const certificateFile = path.join(pkiRoot, "pki", "own", "certs", "server_certificate.pem");
    if (makesOwnCertificate(certificateFile)) {
        await serverCertificateManager.createSelfSignedCertificate({
            applicationUri,
            subject: "/CN=zuvo-test-peer/O=Zuvo",
            dns: ["localhost"],
            ip: ["127.0.0.1"],
            startDate: new Date(Date.now() - 24 * 3600 * 1000),
            validity: 365,
            outputFile: certificateFile,
        });
    }

    server = new OPCUAServer({
        host: "127.0.0.1",
        port: config.port,
        serverCertificateManager,
        certificateFile,
        privateKeyFile,
        nodeset_filename: [nodesets.standard, path.join(__dirname, "zuvo-test-types.NodeSet2.xml")],
        serverInfo: { applicationUri, productUri: "urn:zuvo:test-peer", applicationName: { text: "Zuvo test peer" } },
        securityModes: noneOnly
            ? [MessageSecurityMode.None]
            : [MessageSecurityMode.None, MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt],
        securityPolicies: noneOnly
            ? [SecurityPolicy.None]
            : [
                  SecurityPolicy.None,
                  SecurityPolicy.Basic256Sha256,
                  SecurityPolicy.Aes128_Sha256_RsaOaep,
                  SecurityPolicy.Aes256_Sha256_RsaPss,
                  SecurityPolicy.Basic256,
                  SecurityPolicy.Basic128Rsa15,
              ],
        allowAnonymous: !process.argv.includes("--no-anonymous"),
        ...(config.maxMessageSize > 0 ? { transportSettings: { adjustTransportLimits: (hello) => ({
            receiveBufferSize: hello.receiveBufferSize,
            sendBufferSize: hello.sendBufferSize,
            maxMessageSize: config.maxMessageSize,
            maxChunkCount: Math.ceil(config.maxMessageSize / Math.min(hello.receiveBufferSize, hello.sendBufferSize)) + 1,
        }) } } : {}),
        userManager: { isValidUser: (userName, password) => userName === config.user && password === config.password },
    });
    startPhase = "initializing the server (host name, certificate stores, nodesets)";
    await server.initialize();
    startPhase = "building the address space";
    buildAddressSpace(server);
    startPhase = "starting the endpoints";
    await server.start();
    clearInterval(slowStartWatch);

    const port = server.endpoints[0].port;
    const url = `opc.tcp://127.0.0.1:${port}`;
    process.stdout.write(`ZUVO_PEER_READY ${url}\n`);

    if (process.argv.includes("--stop-on-stdin-close")) {
        process.stdin.on("end", stop);
        process.stdin.on("error", stop);
        process.stdin.resume();
    }
}

main().catch((error) => {
    log("test peer failed:", error && error.stack ? error.stack : error);
    removePki();
    process.exit(1);
});
