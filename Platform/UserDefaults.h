#pragma once

#include <QVariant>

#include <map>
#include <string>

namespace platform {

// The user's small settings store, kept in the XDG config folder
// ($XDG_CONFIG_HOME/Quillo/Quillo.conf). Safe to use from any thread.
class UserDefaults {
public:
    static UserDefaults& standard();

    // The stored value, or an invalid QVariant when there is none.
    QVariant object(const std::string& key) const;
    void setObject(const std::string& key, const QVariant& value);
    void removeObject(const std::string& key);

    // Every stored key with its value.
    std::map<std::string, QVariant> dictionaryRepresentation() const;

private:
    UserDefaults() = default;
};

} // namespace platform
