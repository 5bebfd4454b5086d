#pragma once

#include "core/dosing/products.h"

// The strengths of the shop's products as the user set them, kept in the
// user's settings (QSettings: ~/.config/clorvane/clorvane.ini, under
// $XDG_CONFIG_HOME when set; group "Product strengths", a key a product by
// its name, the percentage in the C locale).
// A product never set, or set to what it cannot be, has its default.
namespace dosing {

Strengths savedStrengths();
// Keeps one product's strength; false (nothing kept) when it is not a valid
// strength for the product (isValidStrength).
bool saveStrength(Product product, const evaluation::Decimal& strength);

} // namespace dosing
