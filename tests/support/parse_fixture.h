#pragma once

// A test fixture that parses texts with one parse operation of one parser
// object, each text from a file of its own, so that what the parser keeps
// from one file to the next is what a test sees.

#include <string>

#include <gtest/gtest.h>

#include "moxparser/moxparser.h"
#include "test_support.h"

namespace moxtest {

template <class Record, int (mox::DummyParser::*Parse)(const std::string&, Record&)>
class ParseFixture : public ::testing::Test {
protected:
  // Writes text to a file of its own and parses it into info.
  void parseInto(const std::string& text, Record& info) {
    std::string path = dir_.write("file" + std::to_string(files_++) + ".json", text);
    EXPECT_EQ((parser_.*Parse)(path, info), 0);
  }
  Record parse(const std::string& text) {
    Record info;
    parseInto(text, info);
    return info;
  }

  TempDir dir_;
  mox::DummyParser parser_;
  int files_ = 0;
};

} // namespace moxtest
