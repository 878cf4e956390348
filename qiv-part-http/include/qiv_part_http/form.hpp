/*
 * Gathers text fields and files into one list of parts and encodes them with a boundary held by
 * the form, which content_type also announces.
 */
#pragma once
// A multipart/form-data body.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http {

class Form {
public:
  // Picks a boundary "qiv-" + 24 hexadecimal digits, unique in the process.
  Form();

  // The & and && overloads let calls be chained on a named form and on a temporary alike.
  Form& text(std::string name, std::string value) &;
  Form&& text(std::string name, std::string value) &&;
  Form& file(std::string name, std::string filename, std::string content_type, Bytes data) &;
  Form&& file(std::string name, std::string filename, std::string content_type, Bytes data) &&;

  const std::string& boundary() const noexcept { return boundary_; }
  std::string content_type() const;  // "multipart/form-data; boundary=..."
  Bytes encode() const;

private:
  struct Part {
    std::string name;
    // Optional because text() takes no file name.
    std::optional<std::string> filename;
    std::string content_type;
    Bytes data;
  };
  std::string boundary_;
  std::vector<Part> parts_;
};

}  // namespace qiv_part_http
