/*
 * Builds residue items and the lines the review dialog shows for them. Each maker fills in a fresh
 * item and returns it as a pointer to const, so the item cannot change afterwards.
 */
#include "residue/item.h"

#include "inventory/entry.h"

std::string fileDisplay(std::string_view path) { return "文件  " + std::string(path); }

std::string keyDisplay(std::string_view rootLabel, std::string_view keyPath) {
    return "注册表  " + std::string(rootLabel) + "\\" + std::string(keyPath);
}

std::string registrationDisplay(std::uintptr_t hive, std::string_view keyPath) {
    // Any hive other than kHiveCurrentUser, 0 included, is labelled HKLM.
    return keyDisplay(hive == kHiveCurrentUser ? "HKCU" : "HKLM", keyPath) + "（卸载登记项）";
}

ResidueItemPtr makeFileItem(std::string path) {
    auto item = std::make_shared<ResidueItem>();
    item->Kind = kindFile;
    // Display must be built before Path takes the moved string; in the other order it would read a
    // moved-from string.
    item->Display = fileDisplay(path);
    item->Path = std::move(path);
    return item;
}

ResidueItemPtr makeKeyItem(std::string_view rootLabel, std::uintptr_t hive, std::uint32_t view,
                           std::string keyPath) {
    auto item = std::make_shared<ResidueItem>();
    item->Kind = kindRegKey;
    item->Hive = hive;
    item->Wow64 = view;
    // The label comes from the caller and is not checked against hive or view.
    item->Display = keyDisplay(rootLabel, keyPath);
    item->Path = std::move(keyPath);
    return item;
}

ResidueItemPtr makeRegistrationItem(std::uintptr_t hive, std::uint32_t view, std::string keyPath) {
    auto item = std::make_shared<ResidueItem>();
    item->Kind = kindRegKey;
    item->Hive = hive;
    item->Wow64 = view;
    item->Display = registrationDisplay(hive, keyPath);
    item->Path = std::move(keyPath);
    return item;
}
