#!/usr/bin/env node
// Writes structure test vectors encoded by node-opcua's own encoders, one per line:
//   <type> <case> <hex of the whole binary ExtensionObject: type id, encoding byte, length, body>
// The types are defined in the NodeSet below (namespace index 1 once loaded); the C++ tests
// build the same definitions by hand and decode these bytes under them.
// Run from tests/peer after `npm ci`:
//   node make-structure-vectors.js > ../uaclient/dictionary/data/structure-vectors.txt
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { AddressSpace } = require("node-opcua-address-space");
const { generateAddressSpace } = require("node-opcua-address-space/nodeJS");
const { nodesets } = require("node-opcua-nodesets");
const { BinaryStream } = require("node-opcua-binary-stream");
const { encodeExtensionObject } = require("node-opcua-extension-object");
const { Variant, DataType } = require("node-opcua-variant");
const { LocalizedText, QualifiedName } = require("node-opcua-data-model");
const { resolveNodeId, ExpandedNodeId, NodeIdType } = require("node-opcua-nodeid");
const { StatusCodes } = require("node-opcua-status-code");

const nodeSet = `<?xml version="1.0" encoding="utf-8"?>
<UANodeSet xmlns="http://opcfoundation.org/UA/2011/03/UANodeSet.xsd">
  <NamespaceUris><Uri>urn:zuvo:structure-vectors</Uri></NamespaceUris>
  <Models><Model ModelUri="urn:zuvo:structure-vectors" Version="1.0.0" PublicationDate="2024-01-01T00:00:00Z">
    <RequiredModel ModelUri="http://opcfoundation.org/UA/" Version="1.04.7" PublicationDate="2020-07-15T00:00:00Z"/>
  </Model></Models>
  <Aliases>
    <Alias Alias="HasSubtype">i=45</Alias><Alias Alias="HasEncoding">i=38</Alias>
    <Alias Alias="HasTypeDefinition">i=40</Alias>
  </Aliases>
${[
    ["PointType", 100, "Structure", `<Field Name="X" DataType="i=11"/><Field Name="Y" DataType="i=11"/>`],
    ["RouteType", 110, "Structure",
        `<Field Name="Name" DataType="i=12"/><Field Name="Points" DataType="ns=1;i=100" ValueRank="1" ArrayDimensions="0"/>` +
        `<Field Name="Stamps" DataType="i=13" ValueRank="1" ArrayDimensions="0"/><Field Name="Start" DataType="ns=1;i=100"/>`],
    ["OptionalType", 120, "StructureWithOptionalFields",
        `<Field Name="Id" DataType="i=7"/><Field Name="Label" DataType="i=12" IsOptional="true"/>` +
        `<Field Name="Where" DataType="ns=1;i=100" IsOptional="true"/><Field Name="Tags" DataType="i=12" ValueRank="1" ArrayDimensions="0" IsOptional="true"/>`],
    ["ChoiceType", 130, "Union",
        `<Field Name="Number" DataType="i=11"/><Field Name="Text" DataType="i=12"/><Field Name="Where" DataType="ns=1;i=100"/>`],
    ["MixedType", 140, "Structure",
        `<Field Name="Flag" DataType="i=1"/><Field Name="Small" DataType="i=2"/><Field Name="Octet" DataType="i=3"/>` +
        `<Field Name="Short" DataType="i=4"/><Field Name="Word" DataType="i=5"/><Field Name="Long" DataType="i=8"/>` +
        `<Field Name="Quad" DataType="i=9"/><Field Name="Real" DataType="i=10"/><Field Name="Blob" DataType="i=15"/>` +
        `<Field Name="Stamp" DataType="i=13"/><Field Name="Uid" DataType="i=14"/><Field Name="Node" DataType="i=17"/>` +
        `<Field Name="Expanded" DataType="i=18"/><Field Name="Status" DataType="i=19"/><Field Name="QName" DataType="i=20"/>` +
        `<Field Name="Text" DataType="i=21"/><Field Name="Any" DataType="i=24"/><Field Name="Wait" DataType="i=290"/>` +
        `<Field Name="Numbers" DataType="i=6" ValueRank="1" ArrayDimensions="0"/>`],
].map(([name, id, kind, fields]) => `
  <UADataType NodeId="ns=1;i=${id}" BrowseName="1:${name}">
    <DisplayName>${name}</DisplayName>
    <References><Reference ReferenceType="HasSubtype" IsForward="false">${kind === "Union" ? "i=12756" : "i=22"}</Reference>
      <Reference ReferenceType="HasEncoding">ns=1;i=${id + 1}</Reference></References>
    <Definition Name="1:${name}"${kind === "StructureWithOptionalFields" ? ' IsOptional="true"' : kind === "Union" ? ' IsUnion="true"' : ""}>${fields}</Definition>
  </UADataType>
  <UAObject NodeId="ns=1;i=${id + 1}" BrowseName="Default Binary" SymbolicName="DefaultBinary">
    <DisplayName>Default Binary</DisplayName>
    <References><Reference ReferenceType="HasEncoding" IsForward="false">ns=1;i=${id}</Reference>
      <Reference ReferenceType="HasTypeDefinition">i=76</Reference></References>
  </UAObject>`).join("")}
</UANodeSet>`;

const lines = [];

function emit(type, name, object) {
    const stream = new BinaryStream(1 << 16);
    encodeExtensionObject(object, stream);
    lines.push(`${type} ${name} ${Buffer.from(stream.buffer.subarray(0, stream.length)).toString("hex")}`);
}

async function main() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "zuvo-vectors-"));
    const file = path.join(folder, "types.xml");
    fs.writeFileSync(file, nodeSet);
    const addressSpace = AddressSpace.create();
    try {
        await generateAddressSpace(addressSpace, [nodesets.standard, file]);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    const ns = addressSpace.getNamespace("urn:zuvo:structure-vectors");
    if (ns.index !== 1) {
        throw new Error(`types loaded into namespace ${ns.index}, expected 1`);
    }
    const make = (name, fields) => addressSpace.constructExtensionObject(ns.findDataType(name), fields);
    const point = (x, y) => make("PointType", { x, y });

    emit("PointType", "plain", point(1.5, -2.25));
    emit("RouteType", "two-points", make("RouteType", {
        name: "route", points: [point(1, 2), point(3, 4)],
        stamps: [new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678))], start: point(-1, -2),
    }));
    emit("RouteType", "empty-arrays", make("RouteType", { name: "", points: [], stamps: [], start: point(0, 0) }));
    emit("RouteType", "null-arrays", make("RouteType", { name: null, points: null, stamps: null, start: point(0, 0) }));
    emit("OptionalType", "none-set", make("OptionalType", { id: 7 }));
    emit("OptionalType", "label-and-tags", make("OptionalType", { id: 8, label: "eight", tags: ["a", "b"] }));
    emit("OptionalType", "all-set", make("OptionalType", { id: 9, label: "nine", where: point(9, 9), tags: [] }));
    emit("ChoiceType", "number", make("ChoiceType", { switchField: 1, number: 2.5 }));
    emit("ChoiceType", "text", make("ChoiceType", { switchField: 2, text: "two" }));
    emit("ChoiceType", "where", make("ChoiceType", { switchField: 3, where: point(5, 6) }));
    emit("ChoiceType", "nothing", make("ChoiceType", {}));
    emit("MixedType", "values", make("MixedType", {
        flag: true, small: -5, octet: 250, short: -1234, word: 54321,
        long: [0xffffffff, 0xfffffff6], quad: [0x00000001, 0x00000002], real: 0.5,
        blob: Buffer.from([0xde, 0xad]), stamp: new Date(Date.UTC(2024, 4, 17, 8, 30, 15, 123)),
        uid: "72962B91-FA75-4AE6-8D28-B404DC7DAF63", node: resolveNodeId("ns=1;s=Target"),
        expanded: new ExpandedNodeId(NodeIdType.NUMERIC, 42, 0, "urn:zuvo:other", 1),
        status: StatusCodes.BadNodeIdUnknown, qName: new QualifiedName({ namespaceIndex: 1, name: "QName" }),
        text: new LocalizedText({ locale: "en-US", text: "Text" }),
        any: new Variant({ dataType: DataType.UInt16, value: 77 }), wait: 2.5, numbers: [1, -2, 3],
    }));
    process.stdout.write(lines.join("\n") + "\n");
    addressSpace.dispose();
}

main().catch((error) => {
    process.stderr.write(`make-structure-vectors failed: ${error && error.stack ? error.stack : error}\n`);
    process.exit(1);
});
