/*
 * Formats UTF-16 text by walking the format string itself and lending only the numeric conversions
 * to the narrow snprintf. FormatWideV rebuilds each directive in ASCII while it parses flags,
 * width, precision and size; FormatNumber then prints one argument with it, while texts and
 * characters go through Pad. The arguments come from one va_list in order, so a branch that takes
 * the wrong type or count would upset the arguments after it.
 */
#include "installer/common/wide_format.h"

#include <cstdio>
#include <vector>

#include "platform/text/text.h"

namespace zr::installer {
namespace {

bool IsFlag(char16_t c) {
  return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// One conversion of the narrow printf, for the numeric kinds.
std::string FormatNumber(const std::string& directive, char conversion, const std::string& size, va_list* args) {
  const std::string full = directive + size + conversion;
  char buffer[128];
  const bool is_unsigned = conversion != 'd' && conversion != 'i';
  if (conversion == 'p') {
    std::snprintf(buffer, sizeof(buffer), (directive + "p").c_str(), va_arg(*args, void*));
  } else if (conversion == 'e' || conversion == 'f' || conversion == 'g' || conversion == 'E' ||
             conversion == 'G') {
    // The size is left out for floating-point values, so %lf takes the same double as %f.
    std::snprintf(buffer, sizeof(buffer), (directive + conversion).c_str(), va_arg(*args, double));
  } else if (size == "ll") {
    if (is_unsigned) {
      std::snprintf(buffer, sizeof(buffer), full.c_str(), va_arg(*args, unsigned long long));
    } else {
      std::snprintf(buffer, sizeof(buffer), full.c_str(), va_arg(*args, long long));
    }
  } else if (size == "l" || size == "z") {
    if (is_unsigned) {
      std::snprintf(buffer, sizeof(buffer), full.c_str(), va_arg(*args, unsigned long));
    } else {
      std::snprintf(buffer, sizeof(buffer), full.c_str(), va_arg(*args, long));
    }
  } else if (is_unsigned) {
    std::snprintf(buffer, sizeof(buffer), full.c_str(), va_arg(*args, unsigned int));
  } else {
    std::snprintf(buffer, sizeof(buffer), full.c_str(), va_arg(*args, int));
  }
  return buffer;
}

// Precision cuts the text first, then width pads what is left. "abcdef" with width 5 and precision
// 3 becomes two blanks and "abc", or "abc" and two blanks when left is set; a negative precision
// cuts nothing.
void Pad(std::u16string* out, std::u16string text, int width, int precision, bool left) {
  if (precision >= 0 && text.size() > static_cast<size_t>(precision))
    text.resize(precision);
  const size_t fill = width > 0 && text.size() < static_cast<size_t>(width) ? width - text.size() : 0;
  if (!left)
    out->append(fill, u' ');
  *out += text;
  if (left)
    out->append(fill, u' ');
}

}  // namespace

std::u16string FormatWideV(const char16_t* format, va_list args, size_t limit) {
  std::u16string out;
  if (!format)
    return out;
  va_list copy;
  // FormatNumber advances this copy through a pointer, so the next directive continues where it
  // stopped, and the caller's list is not consumed.
  va_copy(copy, args);
  for (const char16_t* p = format; *p && out.size() < limit; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      continue;
    }
    std::string directive = "%";
    bool left = false;
    while (IsFlag(*p)) {
      left = left || *p == u'-';
      directive += static_cast<char>(*p++);
    }
    int width = -1, precision = -1;
    if (*p == u'*') {
      width = va_arg(copy, int);
      directive += std::to_string(width);
      ++p;
    } else {
      // For "12" the width goes from -1 to 1 to 12. The pointer has already moved on when the
      // digit is copied, hence p[-1].
      while (IsDigit(*p))
        width = (width < 0 ? 0 : width * 10) + (*p++ - u'0'), directive += static_cast<char>(p[-1]);
    }
    if (*p == u'.') {
      ++p;
      // A dot without digits means precision 0, not "no precision", so %.s prints nothing.
      precision = 0;
      if (*p == u'*') {
        precision = va_arg(copy, int);
        ++p;
      } else {
        while (IsDigit(*p))
          precision = precision * 10 + (*p++ - u'0');
      }
      directive += "." + std::to_string(precision);
    }
    std::string size;
    // h and w are dropped: a short passed through an ellipsis arrives as an int anyway.
    while (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'w') {
      if (*p != u'h' && *p != u'w')
        size += static_cast<char>(*p);
      ++p;
    }
    if (size.size() > 2)
      size = "ll";
    switch (*p) {
      case u's': {
        const char16_t* text = va_arg(copy, const char16_t*);
        Pad(&out, text ? std::u16string(text) : std::u16string(u"(null)"), width, precision, left);
        break;
      }
      case u'S': {
        const char* text = va_arg(copy, const char*);
        Pad(&out, Utf8ToUtf16(text ? text : "(null)"), width, precision, left);
        break;
      }
      case u'c':
        // A char16_t is promoted to int in a variable argument list, so it must be fetched as one.
        // Precision is ignored by passing -1.
        Pad(&out, std::u16string(1, static_cast<char16_t>(va_arg(copy, int))), width, -1, left);
        break;
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o':
      case u'p':
      case u'e':
      case u'f':
      case u'g':
      case u'E':
      case u'G':
        out += Utf8ToUtf16(FormatNumber(directive, static_cast<char>(*p), size, &copy));
        break;
      case 0:
        // Stepping back lets the loop's own ++p land on the terminator; otherwise it would step
        // past it and read beyond the format.
        --p;  // a lone '%' at the end
        break;
      default:
        out += *p;
        break;
    }
  }
  va_end(copy);
  // The loop tests the limit only between directives, so one long text can overshoot it and is cut
  // here.
  if (out.size() > limit)
    out.resize(limit);
  return out;
}

std::u16string FormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = FormatWideV(format, args, 1 << 20);
  va_end(args);
  return text;
}

std::string FormatNarrowV(const char* format, va_list args, size_t limit) {
  if (!format)
    return std::string();
  va_list copy;
  va_copy(copy, args);
  // One extra place holds the NUL, so exactly `limit` characters can survive.
  std::vector<char> buffer(limit + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, copy);
  va_end(copy);
  return std::string(buffer.data());
}

}  // namespace zr::installer
