// Captures the process logger's lines for the whole test binary.
#pragma once

#include "qiv_process/testing/log_lines.hpp"

namespace qiv_reactive_test {

using LogCapture = qiv_process::testing::LineCapture;
using qiv_process::testing::capture_log;

}  // namespace qiv_reactive_test
