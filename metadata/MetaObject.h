#pragma once
// The three flags every metadata object carries.
//
// - read-only: fixed when the object is built; every setter refuses.
// - writable: whether the list walk hands the object to a serialiser.
// - disabled: every setter refuses, like read-only, but can be switched.
#include "metadata/NvMetaData.h"

namespace Nv::OstrelC {

class CMetaObject : public NvMetaData {
public:
    explicit CMetaObject(bool readOnly = false) : m_ReadOnly(readOnly) {}

    bool IsReadOnly() const { return m_ReadOnly; }
    bool IsWritable() const { return m_Writable; }
    void SetWritable(bool writable) { m_Writable = writable; }
    bool IsDisabled() const { return m_Disabled; }
    void SetDisabled(bool disabled) { m_Disabled = disabled; }

    // Values are never written by themselves; only a list walk hands them on.
    void Write(CMetaDataWriter& writer) override { (void)writer; }

private:
    bool m_ReadOnly;
    bool m_Writable = true;
    bool m_Disabled = false;
};

} // namespace Nv::OstrelC
