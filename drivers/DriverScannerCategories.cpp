// Map category names and the keyword classifier that proposes a category
// from the words of a recognised map's texts.
#include "drivers/DriverScanner.h"

#include "drivers/MapCategory.h"

#include <algorithm>
#include <initializer_list>

namespace {

using Words = std::initializer_list<const char*>;

// Whether any of the words occurs in the (lower-case) text.
bool any(const QString& text, Words words)
{
    // Each word goes through QString::fromUtf8 so that umlaut spellings such as "überwach" compare
    // as the same characters as in the text. The test is a plain substring match, so short words
    // such as "tq", "iq" or "bar" also match inside longer words ("bar" inside "mbar").
    for (const char* word : words) {
        if (text.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Exact markers, compared with regard to case.
bool marker(const QString& text, const char* word)
{
    // Unlike any, the word is compared with regard to case. As classificationText lower-cases the
    // whole text, a lower-case marker such as "nm" still matches "Nm" written in an item, and it
    // is a substring match as well.
    return text.contains(QLatin1String(word), Qt::CaseSensitive);
}

// These words turn a plain torque text into a limit, monitoring or conversion text: torque then
// scores only 45, just MinimumScore, so the more specific torque categories win whenever they
// match.
const Words limitWords = {"limit", "limiter", "begrenz", "monitor", "ueberwach", "überwach", "iq conversion",
                          "einspritzmenge"};

// Plain torque: 0 without a torque word, 45 with a limit word, 85 with a unit word such as "nm",
// and 70 otherwise. For example, "engine torque nm" scores 85.
double torque(const QString& t)
{
    if (!any(t, {"torque", "drehmoment", "motormoment", "momentenmodell", "engine torque", "motor torque", "trq",
                 "tq"}))
        return 0;
    if (any(t, limitWords))
        return 45;
    return any(t, {"nm", "newton"}) ? 85 : 70;
}

// A torque word and a limit word together score 90, or 100 with the "nm" marker. "tq " with its
// trailing blank matches only a "tq" followed by a blank, such as at the end of one text before
// the next.
double torqueLimiters(const QString& t)
{
    if (any(t, {"torque", "drehmoment", "motormoment", "trq", "tq "})
        && any(t, {"limit", "limiter", "maximum torque", "max torque", "begrenz", "grenze", "maximal",
                   "max drehmoment", "drehmomentbegrenz"}))
        return marker(t, "nm") ? 100 : 90;
    return 0;
}

double torqueMonitoring(const QString& t)
{
    if (any(t, {"torque", "drehmoment", "motormoment", "trq"})
        && any(t, {"monitor", "monitoring", "supervision", "plausibility", "torque control", "ueberwachung",
                   "überwachung", "momentenueberwachung", "momentenüberwachung", "plausibilitaet",
                   "plausibilität"}))
        return 100;
    return 0;
}

// There are three tiers, and the first that matches decides: an explicit conversion phrase scores
// 110, a torque word with a quantity word 100, and a base-map phrase alone 55.
double torqueIqConversion(const QString& t)
{
    if (any(t, {"torque iq", "iq torque", "iq conversion", "torque conversion", "torque to iq", "iq to torque",
                "torque/injection", "drehmoment umrechnung", "momentenumrechnung", "drehmoment zu einspritzmenge",
                "einspritzmenge zu drehmoment"}))
        return 110;
    if (any(t, {"torque", "drehmoment", "motormoment", "engine torque"})
        && any(t, {"injection quantity", "fuel quantity", "iq", "einspritzmenge", "kraftstoffmenge", "mg/stroke",
                   "mg/cycle", "mg/str", "mg/hub"}))
        return 100;
    if (any(t, {"motor base map", "engine base map", "motor basis kennfeld", "motorbasiskennfeld",
                "momentenkennfeld"}))
        return 55;
    return 0;
}

// An explicit driver-wish phrase scores 105; a pedal word together with a torque or request word
// scores 90.
double driverWish(const QString& t)
{
    if (any(t, {"driver wish", "fahrerwunsch", "pedal request", "wunschmoment", "fahrpedal kennfeld",
                "fahrpedalkennfeld"}))
        return 105;
    if (any(t, {"pedal", "accelerator", "fahrpedal", "pedalwert", "gaspedal"})
        && any(t, {"torque", "request", "drehmoment", "wunsch", "soll"}))
        return 90;
    return 0;
}

// Returns 0 when a limit word is present, which leaves such texts to boostLimiters. Otherwise it
// scores 95 with a pressure unit (the "bar" test also matches "mbar") and 85 without.
double boost(const QString& t)
{
    if (!any(t, {"boost", "turbo", "charge pressure", "manifold pressure", "ladedruck", "aufladedruck",
                 "saugrohrdruck", "verdichterdruck"}))
        return 0;
    if (any(t, {"limit", "maximum", "begrenz", "maximal", "schutz"}))
        return 0;
    return any(t, {"mbar", "bar", "hpa"}) ? 95 : 85;
}

double boostLimiters(const QString& t)
{
    if (any(t, {"boost", "turbo", "charge pressure", "manifold pressure", "ladedruck", "aufladedruck",
                "saugrohrdruck"})
        && any(t, {"limit", "limiter", "maximum", "protection", "begrenz", "maximal", "grenze", "schutz"}))
        return 100;
    return 0;
}

// Works like boost: a limit word leaves the text to railLimiters, which also accepts the shorter
// "max". It scores 100 with a pressure unit and 90 without.
double railPressure(const QString& t)
{
    if (!any(t, {"rail", "common rail", "fuel pressure", "raildruck", "rail druck", "kraftstoffdruck", "hochdruck"}))
        return 0;
    if (any(t, {"limit", "maximum", "begrenz", "maximal"}))
        return 0;
    return any(t, {"bar", "mpa", "hpa"}) ? 100 : 90;
}

double railLimiters(const QString& t)
{
    if (any(t, {"rail", "fuel pressure", "raildruck", "kraftstoffdruck", "hochdruck"})
        && any(t, {"limit", "limiter", "maximum", "max", "begrenz", "grenze", "maximal"}))
        return 100;
    return 0;
}

double injectionQuantity(const QString& t)
{
    if (any(t, {"injection quantity", "fuel quantity", "injected quantity", "injection amount", "einspritzmenge",
                "kraftstoffmenge", "einspritzmasse", "mg/stroke", "mg/cycle", "mg/str", "mg/hub"}))
        return 90;
    // Without a quantity phrase, the lower-case marker "iq" counts only next to a fuel or
    // injection word, and then scores 75.
    if (marker(t, "iq") && any(t, {"fuel", "inject", "einspritz", "kraftstoff"}))
        return 75;
    return 0;
}

double injectionDuration(const QString& t)
{
    if (any(t, {"injection duration", "injector duration", "energizing time", "energising time", "einspritzdauer",
                "ansteuerdauer", "bestromungsdauer", "einspritzzeitdauer"}))
        return 95;
    if (marker(t, "duration") && any(t, {"inject", "fuel", "einspritz"}))
        return 75;
    return 0;
}

double injectionTiming(const QString& t)
{
    if (any(t, {"injection timing", "start of injection", "injection angle", "injection advance", "einspritzbeginn",
                "spritzbeginn", "foerderbeginn", "förderbeginn", "einspritzwinkel"}))
        return 95;
    if (marker(t, "soi") && any(t, {"inject", "einspritz"}))
        return 80;
    return 0;
}

double lambda(const QString& t)
{
    return any(t, {"lambda", "air fuel", "air/fuel", "afr", "gemisch", "luftverhaeltnis", "luftverhältnis"}) ? 90 : 0;
}

double smokeLimiters(const QString& t)
{
    if (!any(t, {"smoke", "soot", "opacity", "rauch", "russ", "ruß", "truebung", "trübung"}))
        return 0;
    return any(t, {"limit", "limiter", "maximum", "max", "begrenz", "grenze"}) ? 100 : 85;
}

double airMass(const QString& t)
{
    return any(t, {"air mass", "airflow", "air flow", "maf", "fresh air", "luftmasse", "luftmenge", "frischluft",
                   "luftdurchsatz"})
        ? 85
        : 0;
}

double egr(const QString& t)
{
    return any(t, {"egr", "exhaust gas recirculation", "abgasrueckfuehrung", "abgasrückführung", "agr rate",
                   "agr stell", "agr kennfeld"})
        ? 90
        : 0;
}

// Any temperature word scores at least 50, which is above MinimumScore, so a plain temperature map
// is still suggested as a temperature limiter. A limit or protection word raises the score to 90.
double temperatureLimiters(const QString& t)
{
    if (!any(t, {"temperature", "temp", "egt", "exhaust temperature", "coolant", "temperatur", "abgastemperatur",
                 "kuehlmittel", "kühlmittel"}))
        return 0;
    return any(t, {"limit", "protection", "maximum", "begrenz", "schutz", "maximal"}) ? 90 : 50;
}

double speedLimiters(const QString& t)
{
    return any(t, {"vehicle speed", "speed limiter", "vmax", "maximum speed", "fahrzeuggeschwindigkeit",
                   "geschwindigkeitsbegrenz", "maximalgeschwindigkeit"})
        ? 95
        : 0;
}

// Engine speed alone scores nothing; only a speed word together with a limit word gives 100.
double rpm(const QString& t)
{
    if (any(t, {"rpm", "engine speed", "rev/min", "drehzahl", "motordrehzahl"})
        && any(t, {"limit", "limiter", "maximum", "max engine speed", "rev limiter", "begrenz", "nmax",
                   "max drehzahl"}))
        return 100;
    return 0;
}

using Scorer = double (*)(const QString&);

// One row of the table that classifyItem walks: a MapCategory value and the function that scores a
// text for it.
struct CategoryScorer
{
    int category;
    Scorer scorer;
};

// The order in which the scores are compared: on a tie the earlier wins, so
// a limiter category comes before its plain category.
const CategoryScorer scorers[] = {
    {MapCategory::TorqueLimiters, torqueLimiters},
    {MapCategory::TorqueMonitoring, torqueMonitoring},
    {MapCategory::TorqueIqConversion, torqueIqConversion},
    {MapCategory::DriverWish, driverWish},
    {MapCategory::Torque, torque},
    {MapCategory::BoostLimiters, boostLimiters},
    {MapCategory::Boost, boost},
    {MapCategory::RailLimiters, railLimiters},
    {MapCategory::RailPressure, railPressure},
    {MapCategory::InjectionDuration, injectionDuration},
    {MapCategory::InjectionTiming, injectionTiming},
    {MapCategory::InjectionQuantity, injectionQuantity},
    {MapCategory::SmokeLimiters, smokeLimiters},
    {MapCategory::Lambda, lambda},
    {MapCategory::AirMass, airMass},
    {MapCategory::Egr, egr},
    {MapCategory::TemperatureLimiters, temperatureLimiters},
    {MapCategory::SpeedLimiters, speedLimiters},
    {MapCategory::Rpm, rpm},
};

// This is the lowest score that still yields a category. Every nonzero score of the functions
// above is at least 45, so classifyItem returns Unknown only when no function matched.
constexpr double MinimumScore = 45.0;
// Items below this confidence get no suggestion. Above it, each point of confidence adds half a
// point of priority.
constexpr double SuggestionConfidence = 88.0;

} // namespace

// Names are looked up by MapCategory value. A value outside 0 .. Count - 1 gets the name stored at
// index MapCategory::Unknown.
QString DriverScanner::categoryName(int category)
{
    static const char* const names[MapCategory::Count] = {
        "Unknown",         "Torque",           "Torque Limiters",      "Torque Monitoring",  "Torque / IQ Conversion",
        "Driver Wish",     "Boost",            "Boost Limiters",       "Rail Pressure",      "Rail Limiters",
        "Injection Quantity", "Injection Duration", "Injection Timing", "Lambda",           "Smoke Limiters",
        "Air Mass",        "EGR",              "Temperature Limiters", "Speed Limiters",     "RPM",
    };
    if (category < 0 || category >= MapCategory::Count)
        return QString::fromLatin1(names[MapCategory::Unknown]);
    return QString::fromLatin1(names[category]);
}

// The classifier matches on this one lower-cased string, so words from different texts combine:
// "torque" in the description and "limit" in the identifier together make a torque limiter.
QString DriverScanner::classificationText(const DriverScanItem& item)
{
    // The four texts side by side, separated by single blanks (a text that
    // itself holds "%1" .. "%4" is taken as it is).
    return QStringLiteral("%1 %2 %3 %4").arg(item.identifier, item.description, item.unit, item.compuMethod).toLower();
}

// Walks every scorer and keeps the highest score; the strict comparison keeps the earlier table
// row on a tie. For example, "max torque nm" scores 100 for torqueLimiters and 85 for torque, so
// TorqueLimiters wins. The score is zeroed first, so a caller always sees 0 alongside Unknown,
// including for unrecognised items.
int DriverScanner::classifyItem(const DriverScanItem& item, double* score)
{
    if (score)
        *score = 0.0;
    if (!item.recognised)
        return MapCategory::Unknown;
    const QString text = classificationText(item);
    double bestScore = 0.0;
    int bestCategory = MapCategory::Unknown;
    for (const CategoryScorer& s : scorers) {
        const double value = s.scorer(text);
        if (value > bestScore) {
            bestScore = value;
            bestCategory = s.category;
        }
    }
    if (bestScore < MinimumScore)
        return MapCategory::Unknown;
    if (score)
        *score = bestScore;
    return bestCategory;
}

// Suggests a category for each recognised item with confidence of at least 88 and a nonempty
// geometry. Items are ordered by priority = score + 0.5 × (confidence − 88): score 100 at
// confidence 96 gives 104, and score 90 at 99 gives 95.5. The stable sort keeps the items' own
// order on equal priority.
QList<CategorySuggestion> DriverScanner::suggestCategories(const DriverScanResult& result)
{
    QList<CategorySuggestion> suggestions;
    // recognisedCount is only a capacity hint; a negative count reserves nothing.
    suggestions.reserve(qMax(0, result.recognisedCount));
    for (const DriverScanItem& item : result.items) {
        if (!item.recognised || item.confidence < SuggestionConfidence || item.rows < 1 || item.columns < 1)
            continue;
        double score = 0.0;
        const int category = classifyItem(item, &score);
        if (category == MapCategory::Unknown)
            continue;
        CategorySuggestion suggestion;
        suggestion.item = item;
        suggestion.suggestedCategory = category;
        suggestion.priority = score + 0.5 * (item.confidence - SuggestionConfidence);
        suggestions.append(suggestion);
    }
    std::stable_sort(suggestions.begin(), suggestions.end(),
                     [](const CategorySuggestion& a, const CategorySuggestion& b) { return a.priority > b.priority; });
    return suggestions;
}
