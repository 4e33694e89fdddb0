/*
 * Turns a name into one local path component by replacing reserved units, trimming the end,
 * cutting to a length and stepping aside from device names. Each rule is a template over the unit
 * type, so the narrow and wide overloads at the bottom share one implementation. Numbering a taken
 * name uses the same cut, with the number as an infix between stem and extension. Nothing is kept
 * between calls.
 */
#include "engine/fs/undelete/local_name.h"

#include <array>
#include <type_traits>

namespace {

// An extension longer than this is not worth keeping when a name has to be cut.
constexpr std::size_t KEPT_EXTENSION_UNITS = 32;

template <typename C>
bool is_reserved(C c) {
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would compare as -61, below 32, and
  // accented letters would turn into underscores.
  if (static_cast<std::make_unsigned_t<C>>(c) < 32) return true;
  switch (c) {
    case '"': case '*': case '+': case ',': case ':': case ';': case '<': case '=':
    case '>': case '?': case '[': case '\\': case ']': case '|': case '/':
      return true;
    default:
      return false;
  }
}

// True when the unit continues a character that began before it, so a cut may not fall there.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Only the second half of a UTF-16 surrogate pair continues a character; a cut in front of it
// would leave the first half alone.
bool continues_character(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

template <typename C>
C ascii_upper(C c) {
  return c >= 'a' && c <= 'z' ? static_cast<C>(c - 'a' + 'A') : c;
}

template <typename C>
void drop_trailing_dots_and_blanks(std::basic_string<C>& text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
}

// The first count units of text, shortened so that no character is split.
template <typename C>
std::basic_string<C> head(std::basic_string_view<C> text, std::size_t count) {
  // Returning here also keeps the read of text[count] below inside the view.
  if (count >= text.size()) return std::basic_string<C>(text);
  while (count > 0 && continues_character(text[count])) --count;
  return std::basic_string<C>(text.substr(0, count));
}

// Where the extension starts (its dot), or npos when there is none worth keeping.
template <typename C>
std::size_t extension_start(std::basic_string_view<C> name) {
  const std::size_t dot = name.rfind(C('.'));
  // A leading dot starts a name, not an extension. The limit counts the dot itself: at most a dot
  // and 31 more units are kept.
  if (dot == 0 || dot == std::basic_string_view<C>::npos || name.size() - dot > KEPT_EXTENSION_UNITS)
    return std::basic_string_view<C>::npos;
  return dot;
}

template <typename C>
std::basic_string<C> cut_keeping_extension(std::basic_string_view<C> name, std::basic_string_view<C> infix,
                                           std::size_t max_units) {
  const std::size_t dot = extension_start(name);
  const std::basic_string_view<C> stem = dot == std::basic_string_view<C>::npos ? name : name.substr(0, dot);
  const std::basic_string_view<C> extension = dot == std::basic_string_view<C>::npos ? std::basic_string_view<C>{}
                                                                                      : name.substr(dot);
  // Extension and infix must fit in max_units together, as the subtraction is unsigned. For 300
  // units plus ".txt" cut to 255, the room for the stem is 251.
  const std::size_t room = max_units - extension.size() - infix.size();
  std::basic_string<C> result = head(stem, room);
  result.append(infix);
  result.append(extension);
  return result;
}

// Compares only what stands before the first dot, without its trailing blanks and with ASCII
// letters raised, so "con.txt" is tested as CON.
template <typename C>
bool device_name(std::basic_string_view<C> name) {
  std::size_t end = name.find(C('.'));
  if (end == std::basic_string_view<C>::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string base;
  for (std::size_t i = 0; i < end; ++i) {
    const C c = ascii_upper(name[i]);
    if (static_cast<std::make_unsigned_t<C>>(c) > 127) return false;
    base.push_back(static_cast<char>(c));
  }
  static constexpr std::array<std::string_view, 6> fixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : fixed)
    if (base == device) return true;
  // The length test keeps "com10" an ordinary name.
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
         base[3] <= '9';
}

template <typename C>
std::basic_string<C> safe_name(std::basic_string_view<C> name, std::size_t max_units) {
  std::basic_string<C> text;
  for (C c : name) text.push_back(is_reserved(c) ? C('_') : c);
  drop_trailing_dots_and_blanks(text);
  if (text.size() > max_units) {
    text = cut_keeping_extension<C>(text, {}, max_units);
    // A cut through a name without a kept extension can end on a dot or blank again.
    drop_trailing_dots_and_blanks(text);
  }
  // Names made only of dots and blanks, such as "..", have been trimmed to nothing by now.
  if (text.empty()) return std::basic_string<C>(1, C('_'));
  // The underscore changes the part before the dot, so "_con.txt" no longer matches a device.
  if (device_name<C>(text)) {
    text.insert(text.begin(), C('_'));
    if (text.size() > max_units) text = cut_keeping_extension<C>(text, {}, max_units);
  }
  return text;
}

template <typename C>
std::basic_string<C> numbered_name(std::basic_string_view<C> name, unsigned number, std::size_t max_units) {
  const std::string digits = "_" + std::to_string(number);
  const std::basic_string<C> infix(digits.begin(), digits.end());
  const std::size_t dot = extension_start(name);
  const std::size_t extension = dot == std::basic_string_view<C>::npos ? 0 : name.size() - dot;
  // "photo.jpg" with number 3 has a 4-unit extension, so "_3" goes after the first 5 units:
  // "photo_3.jpg".
  if (name.size() + infix.size() <= max_units) {
    std::basic_string<C> result(name.substr(0, name.size() - extension));
    result.append(infix);
    result.append(name.substr(name.size() - extension));
    return result;
  }
  // Only the stem gives way, so the number stays whole and different numbers still give different
  // names: 255 units with "_12" keep 252 of them.
  return cut_keeping_extension<C>(name, infix, max_units);
}

}  // namespace

std::string local_safe_name(std::string_view name, std::size_t max_units) { return safe_name(name, max_units); }
std::wstring local_safe_name(std::wstring_view name, std::size_t max_units) { return safe_name(name, max_units); }
// Expects a name that already went through local_safe_name; reserved units are not replaced again
// here.
std::string local_numbered_name(std::string_view safe, unsigned number, std::size_t max_units) {
  return numbered_name(safe, number, max_units);
}
std::wstring local_numbered_name(std::wstring_view safe, unsigned number, std::size_t max_units) {
  return numbered_name(safe, number, max_units);
}
bool is_device_name(std::string_view name) { return device_name(name); }
bool is_device_name(std::wstring_view name) { return device_name(name); }
