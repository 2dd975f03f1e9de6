#pragma once
// Keys under which a list stores its values: a tag number or a name.
//
// A list files every value under its key's text (id), so tag keys sort as
// text ("1000" before "271"). The tag with all 32 bits set and the empty name
// mark keys that are not valid; lists refuse records with such keys.
#include <cstdint>
#include <string>

namespace Nv::OstrelC {

class CMetaKeyBaseClass {
public:
    virtual ~CMetaKeyBaseClass() = default;
    virtual std::string id() const = 0;
    virtual bool isValid() const = 0;
};

class CMetaKeyInteger : public CMetaKeyBaseClass {
public:
    static constexpr std::uint32_t kInvalidId = 0xFFFFFFFFu;

    explicit CMetaKeyInteger(std::uint32_t id) : m_Id(id) {}

    // The id in decimal ("%u").
    std::string id() const override;
    bool isValid() const override { return m_Id != kInvalidId; }
    std::uint32_t GetId() const { return m_Id; }

private:
    std::uint32_t m_Id;
};

class CMetaKeyString : public CMetaKeyBaseClass {
public:
    explicit CMetaKeyString(std::string name) : m_Name(std::move(name)) {}

    std::string id() const override { return m_Name; }
    bool isValid() const override { return !m_Name.empty(); }

private:
    std::string m_Name;
};

} // namespace Nv::OstrelC
