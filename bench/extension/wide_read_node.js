#!/usr/bin/env node
// The comparison for first_contact_peer.cpp: node-opcua's own client reads the Values of the
// N variables of Demo.Wide (peer started with --wide N) in one Read. Prints one line:
//   node-opcua wide read <N>: first <ms> ms, median <ms> ms
// (first: the first Read of a new session; median: of the next five). ZUVO_PEER_URL names the peer.
// With --on-request after N (for host_read_peer.cpp): one Read per line on standard input, each
// answered with the line "read <ms> ms", until the input ends.
"use strict";
const path = require("path");
const { OPCUAClient, AttributeIds } = require(path.join(__dirname, "../../tests/peer/node_modules/node-opcua"));

async function main() {
    const count = Number(process.argv[2] || "10000");
    const client = OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 0 } });
    await client.connect(process.env.ZUVO_PEER_URL);
    const session = await client.createSession();
    const nodes = [];
    for (let i = 0; i < count; ++i) {
        nodes.push({ nodeId: `ns=1;s=Demo.Wide.Var${String(i).padStart(5, "0")}`, attributeId: AttributeIds.Value });
    }
    const timed = async () => {
        const start = process.hrtime.bigint();
        const values = await session.read(nodes, 0);
        if (values.length !== count || !values[count - 1].statusCode.isGood()) {
            throw new Error("wide read failed");
        }
        return Number(process.hrtime.bigint() - start) / 1e6;
    };
    if (process.argv[3] === "--on-request") {
        await timed(); // the first Read of a session is not the one compared
        const lines = require("readline").createInterface({ input: process.stdin });
        for await (const line of lines) {
            void line;
            console.log(`read ${(await timed()).toFixed(3)} ms`);
        }
        await session.close();
        await client.disconnect();
        return;
    }
    const first = await timed();
    const later = [];
    for (let k = 0; k < 5; ++k) {
        later.push(await timed());
    }
    later.sort((a, b) => a - b);
    console.log(`node-opcua wide read ${count}: first ${first.toFixed(1)} ms, median ${later[2].toFixed(1)} ms`);
    await session.close();
    await client.disconnect();
}
main().catch((error) => {
    console.error(error);
    process.exit(1);
});
