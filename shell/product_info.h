#pragma once
// The product information of a program file's version block and the two drawings of it that the
// splash offers (its own paint does not use them): the product name line and the information
// block of version, copyright and comments, each in an "Arial" size fitted to its area.
#include <windows.h>

#include <string>
#include <vector>

struct ProductInfo {
  bool present = false;  // the file has a version block
  std::wstring name, company, copyright, comments;
  std::wstring version;  // "Version ..." from ProductVersion, empty without one
};

// From "\StringFileInfo\040904b0\" of the file's version block.
ProductInfo ReadProductInfo(const std::wstring& path);

struct FittedFont {
  int points;
  int line_height;
};

// The largest Arial size from 8 points up in steps of 2, at most 72, in which every text fits
// width x height; 8 when none does. Texts that are empty always fit, so the cap ends the search.
FittedFont FitArialFont(HDC dc, const std::vector<std::wstring>& texts, int width, int height);

// The product name in (20, 160, picture width - 20, 230).
void DrawProductName(HDC dc, const ProductInfo& info, int picture_width);
// Version, copyright (a default line without one) and comments from top 280, between x 120 and
// picture width - 10.
void DrawInformationBlock(HDC dc, const ProductInfo& info, int picture_width);
