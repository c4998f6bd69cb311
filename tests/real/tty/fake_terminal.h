#pragma once
// A terminal of any size that keeps its picture as characters and counts
// what it was asked to do; the renderer's tests draw on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "real/tty/screen_renderer.h"

class FakeSurface : public TerminalSurface {
 public:
  FakeSurface(int rows, int columns) { resize(rows, columns); }
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    picture_.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), '.'));
  }
  int rows() override { return rows_; }
  int columns() override { return columns_; }
  void wipe() override {
    ++wipes;
    for (std::string& r : picture_) r.assign(r.size(), '.');
  }
  void draw(int row, int column, const VideoCell* cells, int count) override {
    ASSERT_GE(row, 0);
    ASSERT_LT(row, rows_);
    ASSERT_GE(column, 0);
    ASSERT_LE(column + count, columns_);
    for (int i = 0; i < count; ++i) {
      picture_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column + i)] =
          static_cast<char>(cells[i].ch);
    }
    drawn_cells += count;
  }
  void show_cursor(int row, int column) override {
    cursor_visible = true;
    cursor_row = row;
    cursor_column = column;
  }
  void hide_cursor() override { cursor_visible = false; }
  void beep() override { ++beeps; }
  void flush() override { ++flushes; }
  void take_over() override { ++take_overs; }

  std::string row(int r) const { return picture_[static_cast<std::size_t>(r)]; }
  // Someone else writes on the terminal, behind the renderer's back.
  void scribble(int row, int column, const std::string& text) {
    std::string& r = picture_[static_cast<std::size_t>(row)];
    std::size_t at = static_cast<std::size_t>(column);
    std::size_t n = std::min(text.size(), r.size() - at);
    r.replace(at, n, text.substr(0, n));
  }

  int drawn_cells = 0, wipes = 0, beeps = 0, flushes = 0, take_overs = 0;
  bool cursor_visible = false;
  int cursor_row = -1, cursor_column = -1;

 private:
  int rows_ = 0, columns_ = 0;
  std::vector<std::string> picture_;
};
