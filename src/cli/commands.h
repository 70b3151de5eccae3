// The commands of zorbitp-cli. Each takes the arguments after its name and
// writes rows to `out`, messages to `err`; it returns the exit status
// (0 success, 1 failure, 2 usage error).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zp::cli {

using Args = std::vector<std::string>;

int RunScan(const Args& args, std::ostream& out, std::ostream& err);
int RunDemo(const Args& args, std::ostream& out, std::ostream& err);

int RunInfo(const Args& args, std::ostream& out, std::ostream& err);
int RunPng(const Args& args, std::ostream& out, std::ostream& err);
int RunExportAll(const Args& args, std::ostream& out, std::ostream& err);
int RunExtract(const Args& args, std::ostream& out, std::ostream& err);
int RunBmp(const Args& args, std::ostream& out, std::ostream& err);
int RunConvert(const Args& args, std::ostream& out, std::ostream& err);

int RunReplace(const Args& args, std::ostream& out, std::ostream& err);
int RunSetColour(const Args& args, std::ostream& out, std::ostream& err);
int RunSetField(const Args& args, std::ostream& out, std::ostream& err);
int RunVerify(const Args& args, std::ostream& out, std::ostream& err);
int RunVram(const Args& args, std::ostream& out, std::ostream& err);

int RunLs(const Args& args, std::ostream& out, std::ostream& err);
int RunImport(const Args& args, std::ostream& out, std::ostream& err);
int RunImportAll(const Args& args, std::ostream& out, std::ostream& err);
int RunApplyPpf(const Args& args, std::ostream& out, std::ostream& err);

int RunLocate(const Args& args, std::ostream& out, std::ostream& err);
int RunTexturePack(const Args& args, std::ostream& out, std::ostream& err);

// The usage line of a command, from the command table: "png FILE@OFFSET ...".
std::string_view UsageOf(std::string_view command);
// Writes "Usage: zorbitp-cli " and the usage line of `command` to `err`;
// returns the usage exit status.
int UsageError(std::ostream& err, std::string_view command);

// Dispatches argv[1] to a command; `--help` and `--version` too.
int Main(const Args& argv, std::ostream& out, std::ostream& err);

}  // namespace zp::cli
