// Known-answer files: blocks of "Name = value" lines separated by blank
// lines, '#' starts a comment. A vector added is a line added.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace decryptdll::test {

class TestVector {
 public:
  TestVector(std::string file, int line) : file_(std::move(file)), line_(line) {}

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The value of |name|; a missing name fails the test that asks for it.
  const std::string& Get(const std::string& name) const;
  // The value decoded from hex (spaces ignored).
  std::vector<uint8_t> Bytes(const std::string& name) const;
  // The value read as a C integer literal (decimal or 0x-prefixed hex).
  long long Int(const std::string& name) const;
  // "file:line" of the block, for failure messages.
  std::string Where() const { return file_ + ":" + std::to_string(line_); }

  void Set(const std::string& name, const std::string& value) { values_[name] = value; }

 private:
  std::string file_;
  int line_;
  std::map<std::string, std::string> values_;
};

// Loads tests/data/<relative_path>; throws (failing the test) when the file
// cannot be read, has a malformed line or yields no vector.
std::vector<TestVector> LoadTestVectors(const std::string& relative_path);

}  // namespace decryptdll::test
