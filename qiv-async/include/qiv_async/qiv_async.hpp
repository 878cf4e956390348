#pragma once
// Everything of qiv_async in one include.

#include "qiv_async/block_on.hpp"
#include "qiv_async/blocking.hpp"
#include "qiv_async/executor.hpp"
#include "qiv_async/future.hpp"
#include "qiv_async/oneshot.hpp"
#include "qiv_async/poll.hpp"
#include "qiv_async/sleep.hpp"
#include "qiv_async/task.hpp"
#include "qiv_async/timer_thread.hpp"
#include "qiv_async/waker.hpp"
