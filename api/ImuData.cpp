// ImuData: text form and the conversion from the core record.
#include "Ostrel/ImuData.h"

#include <locale>
#include <sstream>

#include "api/GpsDataConversions.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

std::string ImuData::ToString() const
{
    return GuardPublicCall([&] {
        constexpr char kDegreeSign[] = "\xC2\xB0"; // UTF-8 degree sign
        std::ostringstream s;
        s.imbue(std::locale::classic()); // default number form whatever the global locale
        s << "Yaw: " << yaw.DoubleValue() << kDegreeSign << ", Pitch: " << pitch.DoubleValue() << kDegreeSign
          << ", Roll: " << roll.DoubleValue() << kDegreeSign << ", (Ref: "
          << (yawReferenceTrueNorth == 1 ? "True North" : "Unknown") << ")";
        return s.str();
    });
}

ImuData ConvertFromCImuData(const Nv::OstrelC::ImuData& imu)
{
    ImuData i;
    i.pitch = FromCRational(imu.pitch);
    i.roll = FromCRational(imu.roll);
    i.yaw = FromCRational(imu.yaw);
    i.yawReferenceTrueNorth = imu.yawReferenceTrueNorth;
    return i;
}

} // namespace Nv::Ostrel
