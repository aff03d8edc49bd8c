#!/usr/bin/env node
// The comparison for read_latency.cpp: the same Reads with node-opcua's own client against the
// test peer, median latency and client CPU time per read. Run under tests/peer/run-with-peer.sh:
//   tests/peer/run-with-peer.sh -- node bench/uaclient/read_latency_node.js
"use strict";
const path = require("path");
const { OPCUAClient, AttributeIds, TimestampsToReturn } = require(path.join(__dirname, "../../tests/peer/node_modules/node-opcua"));

async function main() {
    const url = process.env.ZUVO_PEER_URL;
    const client = OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 0 } });
    await client.connect(url);
    const session = await client.createSession();
    for (const count of [1, 100, 1000, 10000]) {
        const nodes = [];
        for (let i = 0; i < count; ++i) {
            nodes.push({ nodeId: `ns=1;s=Demo.Many.Item${String(i % 250).padStart(3, "0")}`, attributeId: AttributeIds.Value });
        }
        const iterations = count >= 10000 ? 20 : count >= 1000 ? 100 : 300;
        await session.read(nodes, 0); // warm-up
        const latencies = [];
        const cpuStart = process.cpuUsage();
        for (let k = 0; k < iterations; ++k) {
            const start = process.hrtime.bigint();
            await session.read(nodes, 0);
            latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
        }
        const cpu = process.cpuUsage(cpuStart);
        latencies.sort((a, b) => a - b);
        const cpuPerRead = (cpu.user + cpu.system) / 1000 / iterations;
        console.log(`node-opcua read ${count}: median ${latencies[Math.floor(iterations / 2)].toFixed(3)} ms, client CPU ${cpuPerRead.toFixed(3)} ms/read`);
    }
    await session.close();
    await client.disconnect();
}
main().catch((error) => {
    console.error(error);
    process.exit(1);
});
