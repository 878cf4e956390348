#pragma once
// Everything of the HTTP client in one include.

#include "qiv_part_http/client.hpp"
#include "qiv_part_http/session.hpp"
#include "qiv_part_http/simulation.hpp"
#include "qiv_part_http/url.hpp"
#include "qiv_part_http/validators.hpp"
