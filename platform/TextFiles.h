#pragma once
// Small text files of sysfs and of the simulator folder ("KEY=value" lines).
#include <cstddef>
#include <string>

// Reads the whole file into out; false when it cannot be read or holds more
// than nMax bytes.
bool Plat_ReadSmallFile(const std::string& path, std::string& out, size_t nMax);
// Value of "KEY=value" in a text of lines; empty when absent.
std::string Plat_KeyValue(const std::string& text, const std::string& key);
