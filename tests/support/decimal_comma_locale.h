// Switches the whole process to a locale with a decimal comma for the life
// of the object, as Qt's start-up does with the user's locale, and restores
// the previous locale afterwards. The locale tests need it to exist:
// scripts/install-deps generates it.
#pragma once

#include <clocale>
#include <string>

inline constexpr const char* kDecimalCommaLocaleName = "de_DE.UTF-8";
inline constexpr const char* kDecimalCommaLocaleMissing =
    "the locale de_DE.UTF-8 cannot be set (or has no decimal comma); run scripts/install-deps "
    "as root to generate it";

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current ? current : "C";
    if (!std::setlocale(LC_ALL, kDecimalCommaLocaleName)) return;
    // Proof that the locale's numbers now take a comma, so a test under
    // this locale can tell a locale-free conversion from one that only
    // happened to run in "C".
    active_ = has_decimal_comma();
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // True when the process locale has a decimal comma now.
  bool active() const { return active_; }

  // The decimal point of the locale the calling thread uses right now.
  static bool has_decimal_comma() {
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && std::string(conv->decimal_point) == ",";
  }

 private:
  std::string saved_;
  bool active_ = false;
};
