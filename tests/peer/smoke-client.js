#!/usr/bin/env node
// Smoke test of the test peer with node-opcua's own client: connects to ZUVO_PEER_URL
// anonymously and as the test user, reads, browses, calls the method and checks the published
// type dictionary. Exits 0 when every check passed.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { OPCUAClient, OPCUACertificateManager, AttributeIds, DataType, MessageSecurityMode, SecurityPolicy, UserTokenType, StatusCodes } =
    require("node-opcua");

const url = process.env.ZUVO_PEER_URL;
const failures = [];
const check = (condition, what) => {
    if (!condition) {
        failures.push(what);
    }
};

// The client's own PKI lives in a temporary folder too, never in the user's home.
const clientPki = fs.mkdtempSync(path.join(os.tmpdir(), "zuvo-smoke-client-"));
process.on("exit", () => fs.rmSync(clientPki, { recursive: true, force: true }));
const clientCertificateManager = new OPCUACertificateManager({ rootFolder: clientPki });

async function withSession(userIdentity, body) {
    const client = OPCUAClient.create({
        clientCertificateManager,
        endpointMustExist: false,
        securityMode: MessageSecurityMode.None,
        securityPolicy: SecurityPolicy.None,
        connectionStrategy: { maxRetry: 0 },
    });
    await client.connect(url);
    try {
        const session = await client.createSession(userIdentity);
        try {
            await body(session);
        } finally {
            await session.close();
        }
    } finally {
        await client.disconnect();
    }
}

async function main() {
    if (!url) {
        throw new Error("ZUVO_PEER_URL is not set (run through run-with-peer.sh)");
    }
    const ns = 1;
    await withSession(undefined, async (session) => {
        const double = await session.read({ nodeId: `ns=${ns};s=Demo.Scalars.Double`, attributeId: AttributeIds.Value });
        check(double.statusCode === StatusCodes.Good && double.value.value === 3.14159, "read Double");

        const expanded = await session.read({ nodeId: `ns=${ns};s=Demo.Scalars.ExpandedNodeId`, attributeId: AttributeIds.Value });
        check(expanded.value.value.namespaceUri === "urn:zuvo:other" && expanded.value.value.serverIndex === 1,
            "ExpandedNodeId keeps namespace URI and server index");

        const matrix = await session.read({ nodeId: `ns=${ns};s=Demo.Arrays.MatrixInt32`, attributeId: AttributeIds.Value });
        check(matrix.value.dimensions && matrix.value.dimensions.join("x") === "2x3", "matrix dimensions");

        const browse = await session.browse(`ns=${ns};s=Demo`);
        const names = browse.references.map((r) => r.browseName.name);
        for (const expected of ["Scalars", "Arrays", "Motor", "Structures", "Methods", "SpecialNames", "Many"]) {
            check(names.includes(expected), `Demo has ${expected}`);
        }

        const call = await session.call({
            objectId: `ns=${ns};s=Demo.Methods`,
            methodId: `ns=${ns};s=Demo.Methods.Add`,
            inputArguments: [{ dataType: DataType.Double, value: 1.25 }, { dataType: DataType.Double, value: 2 }],
        });
        check(call.statusCode === StatusCodes.Good && call.outputArguments[0].value === 3.25, "call Add");

        const sample = await session.read({ nodeId: `ns=${ns};s=Demo.Structures.Sample`, attributeId: AttributeIds.Value });
        check(sample.statusCode === StatusCodes.Good && sample.value.dataType === DataType.ExtensionObject, "read structure");

        const typeSystem = await session.browse("i=93");
        check(typeSystem.references.some((r) => r.browseName.name === "ZuvoTestTypes"), "Opc.Binary dictionary published");
    });

    await withSession({ type: UserTokenType.UserName, userName: process.env.ZUVO_PEER_USER || "user1",
                        password: process.env.ZUVO_PEER_PASSWORD || "password1" }, async (session) => {
        const value = await session.read({ nodeId: `ns=${ns};s=Demo.Motor.Speed`, attributeId: AttributeIds.Value });
        check(value.statusCode === StatusCodes.Good, "read as user1");
    });

    let rejected = false;
    try {
        await withSession({ type: UserTokenType.UserName, userName: "user1", password: "wrong" }, async () => {});
    } catch (error) {
        rejected = true;
    }
    check(rejected, "wrong password is rejected");

    if (failures.length > 0) {
        console.error("smoke test failed:", failures.join("; "));
        process.exit(1);
    }
    console.log("smoke test passed");
    process.exit(0);
}

main().catch((error) => {
    console.error("smoke test failed:", error && error.message ? error.message : error);
    process.exit(1);
});
