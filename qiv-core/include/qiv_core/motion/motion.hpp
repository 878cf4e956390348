#pragma once
// Everything of the motion layer: the frame clock, easing, physics, interpolation, animated
// values, animation trees and the implicit animation in effect.
#include "qiv_core/motion/anim.hpp"
#include "qiv_core/motion/animated.hpp"
#include "qiv_core/motion/animation.hpp"
#include "qiv_core/motion/easing.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_core/motion/physics.hpp"
#include "qiv_core/motion/tween.hpp"
