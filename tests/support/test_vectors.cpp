#include "support/test_vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/test_util.h"

namespace decryptdll::test {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

const std::string& TestVector::Get(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) {
    ADD_FAILURE() << Where() << ": no value named " << name;
    static const std::string empty;
    return empty;
  }
  return it->second;
}

std::vector<uint8_t> TestVector::Bytes(const std::string& name) const { return FromHex(Get(name)); }

long long TestVector::Int(const std::string& name) const {
  return std::stoll(Get(name), nullptr, 0);
}

std::vector<TestVector> LoadTestVectors(const std::string& relative_path) {
  const std::string path = std::string(DECRYPTDLL_TEST_DATA_DIR) + "/" + relative_path;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<TestVector> vectors;
  bool in_block = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == '#') continue;
    if (trimmed.empty()) {
      in_block = false;
      continue;
    }
    const auto equals = trimmed.find('=');
    if (equals == std::string::npos) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected Name = value");
    }
    if (!in_block) {
      vectors.emplace_back(relative_path, number);
      in_block = true;
    }
    vectors.back().Set(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)));
  }
  // A file that yields no case would let its tests pass without checking
  // anything.
  if (vectors.empty()) throw std::runtime_error(path + ": no test vectors");
  return vectors;
}

}  // namespace decryptdll::test
