// The client's metadata handle over a raw image.
#include "Ostrel/MetaDataBase.h"

#include "api/RawImagePimpl.h"

namespace Nv::Ostrel {

MetaDataBase::MetaDataBase(RawImage& image, bool shared)
    : m_Image(RawImageAccess::Pimpl(image)), m_Database(CoreHandle(image), shared)
{
}

MetaDataBase::~MetaDataBase() = default;
MetaDataBase::MetaDataBase(MetaDataBase&& other) noexcept = default;

MetaDataBase& MetaDataBase::operator=(MetaDataBase&& other) noexcept
{
    // The old database goes before the image state that it may read.
    m_Database = std::move(other.m_Database);
    m_Image = std::move(other.m_Image);
    return *this;
}

} // namespace Nv::Ostrel
