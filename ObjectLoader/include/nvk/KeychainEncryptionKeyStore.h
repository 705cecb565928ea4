#pragma once
// A keychain as a sealed loader's key store: the item whose account is the
// entry name, its data the raw bytes (Keychain::data / setData). Only
// itemNotFound reads as no entry; a missing item deletes without error.

#include "nvk/EncryptedObjectLoader.h"
#include "nvk/Keychain.h"

namespace nvk {

class KeychainEncryptionKeyStore final : public ObjectLoaderEncryptionKeyStore {
public:
    explicit KeychainEncryptionKeyStore(Keychain keychain) : keychain_(std::move(keychain)) {}
    std::optional<std::string> getEntry(const std::string& name) const override;
    bool setEntry(const std::string& bytes, const std::string& name) const override;
    bool deleteEntry(const std::string& name) const override;

private:
    Keychain keychain_;
};

}  // namespace nvk
