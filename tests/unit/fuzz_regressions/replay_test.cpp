// Replays the fuzz corpus and every reproducer the fuzzers once found
// through each stage's fuzz entry, so that fixed crashes stay fixed without
// libFuzzer. A failure here is a crash, a sanitizer report or an abort with
// the broken promise on standard error; the test names say which input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "stages.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = PELC_FUZZ_DIR;

std::string read_input(const std::string& name) {
    std::ifstream in(kFuzzDir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under corpus/ and regressions/, relative to the fuzz directory, in order; a text that
// several corpora hold is replayed once, under its first name.
std::vector<std::string> saved_inputs() {
    std::vector<std::string> names;
    for (const char* top : {"corpus", "regressions"}) {
        if (!fs::is_directory(kFuzzDir / top)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kFuzzDir / top)) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), kFuzzDir).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    std::set<std::string> seen;
    std::erase_if(names, [&](const std::string& name) { return !seen.insert(read_input(name)).second; });
    return names;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class SavedInput : public testing::TestWithParam<std::string> {
protected:
    std::string input = read_input(GetParam());
};

TEST_P(SavedInput, Lexer) { pel::fuzz::lex(input); }
TEST_P(SavedInput, Parser) { pel::fuzz::parse(input); }
TEST_P(SavedInput, Expander) { pel::fuzz::expand(input); }
TEST_P(SavedInput, Codegen) { pel::fuzz::compile(input); }
TEST_P(SavedInput, Config) { pel::fuzz::read_config(input); }

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedInput, testing::ValuesIn(saved_inputs()), test_name);

}  // namespace
