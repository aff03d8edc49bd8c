// Reading and writing the files of a PKI store: private keys go to files of mode 0600 in a
// folder of mode 0700; certificates and revocation lists are ordinary files. Failures come back
// as status codes with a text that names the path and the system error, never file contents.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace UaStack {

// Files of a PKI store are small; anything larger is refused before it is read.
constexpr std::size_t kMaxPkiFileSize = 1024 * 1024;

struct PkiFileResult {
    UaStatusCode status = OpcUa_Good;
    std::string error; // empty when good
};

// Creates `folder` and its missing parents with mode 0700, and sets `folder` itself to 0700
// when it already existed (the folder of a private key must not be readable by others).
[[nodiscard]] PkiFileResult create_private_folder(const std::filesystem::path& folder);

// Writes `bytes` to `path` (created or truncated) with mode 0600, in a folder prepared by
// create_private_folder. A symbolic link at `path` is refused.
[[nodiscard]] PkiFileResult write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` to `path` (created or truncated) with the process's default mode; missing
// parent folders are created.
[[nodiscard]] PkiFileResult write_public_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Reads a whole file of at most `maxSize` bytes. A missing file gives BadNotFound.
[[nodiscard]] PkiFileResult read_pki_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                          std::size_t maxSize = kMaxPkiFileSize);

} // namespace UaStack
