/*
 * Checks the content sniffer through identify_mime_type: which leading text counts as HTML, which
 * byte signatures map to which media types, and that the table from signatures() is sorted by
 * category and never names text/plain. Every input goes through type_of, which views a string's
 * bytes as an unsigned byte span.
 */
#include "platform/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumeto::sniff {
namespace {

// The span covers all bytes.size() bytes, so embedded NULs in the test strings are kept.
std::optional<std::string_view> type_of(std::string_view bytes) {
  return identify_mime_type(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Leading tab, LF, FF, CR and space are skipped, but a vertical tab or any other byte is not. A
// tag name must be followed by '>' or a space, so '<html' at the end of input, or followed by a
// newline, does not count.
TEST(Sniff, HtmlOpeningTags) {
  const std::pair<std::string_view, bool> cases[] = {
      {"<!DOCTYPE html>", true},
      {"<!doctype html>", true},
      {"\t\n\f\r <html>", true},
      {"<HEAD>", true},
      {"<script src=x>", true},
      {"<iframe>", true},
      {"<h1>Title</h1>", true},
      {"<div class=a>", true},
      {"<font>", true},
      {"<table>", true},
      {"<a href=x>", true},
      {"<style>", true},
      {"<title>", true},
      {"<b>", true},
      {"<body>", true},
      {"<br>", true},
      {"<p>", true},
      {"<!-- note -->", true},
      {"<html\n>", false},
      {"<pre>", false},
      {"<span>", false},
      {"<html", false},
      {"\v<html>", false},
      {"x<html>", false},
      {"<!DOCTYPE htm>", false},
      {"", false},
      {"<", false},
  };
  for (const auto& [text, html] : cases) {
    // Only text/html counts, so both no answer and a different type count as not HTML.
    EXPECT_EQ(type_of(text) == std::optional<std::string_view>("text/html"), html)
        << '"' << text << '"';
  }
}

TEST(Sniff, CommonSignatures) {
  // 512 zero bytes with "ustar" written at offset 257.
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  // Four signature bytes plus 26 zeros put the name "mimetype" at offset 30, with the media type
  // right after it.
  std::string epub =
      std::string("PK\x03\x04", 4) + std::string(26, '\0') + "mimetypeapplication/epub+zip";
  // Entries with embedded zero bytes are built with an explicit length, since a plain literal
  // would stop at the first NUL.
  const std::pair<std::string, std::string_view> cases[] = {
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\0\x1C"
                   "ftypisom",
                   12),
       "video/mp4"},
      {std::string("\0\0\0\x1C"
                   "ftypavif",
                   12),
       "image/avif"},
      {"\x7F"
       "ELF\x02\x01",
       "application/x-executable"},
      {std::string("\0asm\x01\0\0\0", 8), "application/wasm"},
      {"%PDF-1.7", "application/pdf"},
      {std::string("PK\x03\x04\x14\0", 6), "application/zip"},
      {epub, "application/epub+zip"},
      {tar, "application/x-tar"},
      {std::string("\x1F\x8B\x08\0", 4), "application/gzip"},
      {std::string("OggS\0\x02", 6), "audio/ogg"},
      {"ID3\x04", "audio/mpeg"},
      {"fLaC", "audio/flac"},
      {"wOF2", "font/woff2"},
      {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
      {"#!/bin/sh\n", "text/x-shellscript"},
      {"#!AMR\n", "audio/amr"},  // the audio test comes before the script test
  };
  for (const auto& [bytes, type] : cases) {
    EXPECT_EQ(type_of(bytes), std::optional<std::string_view>(type)) << type;
  }
  EXPECT_EQ(type_of("just some words"), std::nullopt);
  EXPECT_EQ(type_of(""), std::nullopt);
}

TEST(Sniff, TableIsOrderedByCategory) {
  int last = -1;
  // Categories must never decrease along the table.
  for (const Signature& s : signatures()) {
    EXPECT_GE(static_cast<int>(s.category), last) << s.mime_type;
    last = static_cast<int>(s.category);
    EXPECT_NE(s.mime_type, "text/plain");
  }
}

}  // namespace
}  // namespace lumeto::sniff
