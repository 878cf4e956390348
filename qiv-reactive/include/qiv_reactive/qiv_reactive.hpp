// The reactive runtime in one include.
#pragma once

#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/binding.hpp"
#include "qiv_reactive/contain.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/memo.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_reactive/spawn.hpp"
