#pragma once
// The maintenance mode "--check-settings <list> <report>": which settings
// files survive strict reading and writing back unchanged. It touches no
// state of the program: not the data folder, not the log.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace settings_check {

// Checks every file named in the list (one path a line, UTF-8) and writes
// the report: a UTF-8 byte-order mark and each passing path with CR LF.
// 0 when the report was written; 2 when the list cannot be read as UTF-8 text
// or the report cannot be written.
int run(const std::string& list_path, const std::string& report_path);

// The mode from the process's arguments: none when "--check-settings" is
// absent; 2 when its two values are missing; else the result of run().
std::optional<int> run_from_arguments(const std::vector<std::string>& args);

// Whether one file passes.
bool check_file(const std::string& path);

// The value of the profile marker "TallowinProfile" of an object, or none.
std::optional<nlohmann::ordered_json> profile_marker(const nlohmann::ordered_json& object);
// Whether the file's object has a key, other than the profile marker, that
// the known object lacks.
bool unknown_key(const nlohmann::ordered_json& file_object, const nlohmann::ordered_json& known_object);
// Whether an entry of the file's object, other than the profile marker, is
// missing from the written object or differs from its value there.
bool differs(const nlohmann::ordered_json& file_object, const nlohmann::ordered_json& written_object);
// Equality of JSON values where numbers compare as 64-bit floats (1 equals
// 1.0) and the order of an object's keys does not matter.
bool json_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace settings_check
