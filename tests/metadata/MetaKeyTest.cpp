// Key texts and validity.
#include "metadata/MetaKey.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

using namespace Nv::OstrelC;

TEST(MetaKeyTest, TextAndValidity)
{
    struct Case {
        std::shared_ptr<CMetaKeyBaseClass> key;
        std::string id;
        bool valid;
    };
    // Integer keys print as unsigned decimal, so 0x80000000 reads 2147483648, not a negative
    // number; of these integer keys only 0xFFFFFFFF is invalid. String keys keep their text
    // unparsed, "0x10F" included, and here only the empty one is invalid.
    const Case cases[] = {
        {std::make_shared<CMetaKeyInteger>(271), "271", true},
        {std::make_shared<CMetaKeyInteger>(0), "0", true},
        {std::make_shared<CMetaKeyInteger>(0x80000000u), "2147483648", true},
        {std::make_shared<CMetaKeyInteger>(0xFFFFFFFEu), "4294967294", true},
        {std::make_shared<CMetaKeyInteger>(0xFFFFFFFFu), "4294967295", false},
        {std::make_shared<CMetaKeyString>("Make"), "Make", true},
        {std::make_shared<CMetaKeyString>("0x10F"), "0x10F", true},
        {std::make_shared<CMetaKeyString>(""), "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key->id(), c.id);
        EXPECT_EQ(c.key->isValid(), c.valid) << c.id;
    }
}
