/*
 * Draws the glyphs with FLTK's primitives, offset from the top-left corner the caller passes. FLTK
 * draws on the current window, so these calls belong inside a widget's drawing code. Both folders
 * share FolderBody and add their own front to it. The current colour is left changed afterwards,
 * while the line style is put back.
 */
#include "platform/vcl/Glyphs.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

namespace Controls::Glyphs {

namespace {

const Fl_Color FolderEdge = fl_rgb_color(128, 96, 0);
const Fl_Color FolderBack = fl_rgb_color(224, 176, 48);
const Fl_Color FolderFront = fl_rgb_color(255, 216, 96);

// Covers columns X to X+14 and rows Y to Y+12: a tab two rows high, then eleven rows of body,
// which makes the 13 of FolderHeight.
void FolderBody(int X, int Y, Fl_Color Fill) {
    // The tab, then the body below it.
    fl_color(Fill);
    fl_rectf(X + 1, Y, 6, 2);
    fl_rectf(X, Y + 2, 15, 11);
    fl_color(FolderEdge);
    fl_line(X + 1, Y, X + 6, Y);
    fl_line(X, Y + 1, X, Y + 12);
    // A line with equal ends draws one pixel, here the tab's right side.
    fl_line(X + 7, Y + 1, X + 7, Y + 1);
    fl_line(X + 1, Y + 2, X + 14, Y + 2);
    fl_line(X + 14, Y + 2, X + 14, Y + 12);
    fl_line(X, Y + 12, X + 14, Y + 12);
}

}  // namespace

void DrawCheck(int X, int Y, bool Enabled) {
    fl_color(Enabled ? fl_rgb_color(0, 128, 0) : FL_INACTIVE_COLOR);
    // Three pixels thick, the stroke reaches 1.5 beyond its points: from 1.5 - 1.5 = 0 on the left
    // to 12.5 + 1.5 = 14 on the right, just filling ButtonGlyphSize.
    fl_line_style(FL_SOLID | FL_CAP_ROUND | FL_JOIN_ROUND, 3);
    fl_begin_line();
    fl_vertex(X + 1.5, Y + 7.5);
    fl_vertex(X + 5, Y + 11);
    fl_vertex(X + 12.5, Y + 2.5);
    fl_end_line();
    // The line style is shared drawing state; without this reset, later lines would come out thick
    // too.
    fl_line_style(0);
}

void DrawCross(int X, int Y, bool Enabled) {
    fl_color(Enabled ? fl_rgb_color(192, 0, 0) : FL_INACTIVE_COLOR);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, 3);
    fl_line(X + 2, Y + 2, X + 11, Y + 11);
    fl_line(X + 11, Y + 2, X + 2, Y + 11);
    fl_line_style(0);
}

void DrawClosedFolder(int X, int Y) {
    FolderBody(X, Y, FolderFront);
    fl_color(FL_WHITE);
    // A light row right under the top edge, kept between the side edges at X and X+14.
    fl_line(X + 1, Y + 3, X + 13, Y + 3);
}

void DrawOpenFolder(int X, int Y) {
    FolderBody(X, Y, FolderBack);
    // The front leaf, tipped forward.
    fl_color(FolderFront);
    fl_begin_complex_polygon();
    fl_vertex(X + 3, Y + 5);
    fl_vertex(X + 16, Y + 5);
    fl_vertex(X + 13, Y + 12);
    fl_vertex(X, Y + 12);
    fl_end_complex_polygon();
    fl_color(FolderEdge);
    // The outline comes after the fill so that it stays visible on top. It reaches column X+15,
    // which is why FolderWidth is 16 although the body takes 15.
    fl_begin_loop();
    fl_vertex(X + 3, Y + 5);
    fl_vertex(X + 15, Y + 5);
    fl_vertex(X + 13, Y + 12);
    fl_vertex(X, Y + 12);
    fl_end_loop();
}

void DrawDrive(int X, int Y) {
    // A hard disk seen from the front: a grey case, a slot and a green light.
    fl_color(fl_rgb_color(192, 192, 192));
    fl_rectf(X, Y, 16, 9);
    fl_color(FL_WHITE);
    fl_line(X, Y, X + 15, Y);
    fl_line(X, Y, X, Y + 8);
    fl_color(fl_rgb_color(64, 64, 64));
    // Drawn after the white edges, so the dark ones take the two corners they share, at the lower
    // left and upper right.
    fl_line(X, Y + 8, X + 15, Y + 8);
    fl_line(X + 15, Y, X + 15, Y + 8);
    fl_color(fl_rgb_color(96, 96, 96));
    fl_line(X + 3, Y + 4, X + 9, Y + 4);
    fl_color(fl_rgb_color(0, 192, 0));
    fl_rectf(X + 12, Y + 5, 2, 2);
}

}  // namespace Controls::Glyphs
