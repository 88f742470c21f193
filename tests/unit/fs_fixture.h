// A fresh fake platform for file-layer tests, with the step lines and message
// pumps that the layer hands to its hooks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/file_layer.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo::test {

inline Bytes B(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FsTest : public ::testing::Test {
 protected:
  FsTest() {
    ctx.hooks.writeStepLine = [this](std::u16string_view line) { steps.emplace_back(line); };
    ctx.hooks.processPendingMessages = [this] { ++pumps; };
    fake.files.AddFolder(u"C:\\src");
    fake.files.AddFolder(u"C:\\dst");
  }

  // The numbered error that `operation` raises; 0 when it raises none.
  template <typename Operation>
  static int32_t NumberRaisedBy(Operation operation, std::u16string* description = nullptr,
                                std::u16string* source = nullptr) {
    try {
      operation();
    } catch (const NumberedError& e) {
      if (description) *description = e.Description();
      if (source) *source = e.Source();
      return e.Number();
    }
    return 0;
  }

  fake::FakePlatform fake;
  RunContext ctx{fake.Get()};
  std::vector<std::u16string> steps;
  int pumps = 0;
};

}  // namespace kvo::test
