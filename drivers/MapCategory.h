#pragma once

// Kinds of calibration map a driver entry can be filed under (the entry's
// category id). Any other value, -1 included, is shown as "Unknown".
namespace MapCategory {

enum Id : int {
    Unknown = 0,
    Torque = 1,
    TorqueLimiters = 2,
    TorqueMonitoring = 3,
    TorqueIqConversion = 4,
    DriverWish = 5,
    Boost = 6,
    BoostLimiters = 7,
    RailPressure = 8,
    RailLimiters = 9,
    InjectionQuantity = 10,
    InjectionDuration = 11,
    InjectionTiming = 12,
    Lambda = 13,
    SmokeLimiters = 14,
    AirMass = 15,
    Egr = 16,
    TemperatureLimiters = 17,
    SpeedLimiters = 18,
    Rpm = 19,
};

constexpr int Count = 20;

} // namespace MapCategory
