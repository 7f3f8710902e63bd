#pragma once
// The small pictures the controls draw: button glyphs and folders, in the toolkit's drawing
// calls so that they scale with nothing and need no image files.

namespace Controls::Glyphs {

// Each fills a box of about Size x Size pixels whose top-left corner is X, Y.
inline constexpr int ButtonGlyphSize = 14;
void DrawCheck(int X, int Y, bool Enabled);
void DrawCross(int X, int Y, bool Enabled);

inline constexpr int FolderWidth = 16;
inline constexpr int FolderHeight = 13;
void DrawClosedFolder(int X, int Y);
void DrawOpenFolder(int X, int Y);

inline constexpr int DriveWidth = 16;
inline constexpr int DriveHeight = 9;
void DrawDrive(int X, int Y);

}  // namespace Controls::Glyphs
