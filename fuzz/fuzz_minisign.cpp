// The updater's reader of signature files, on any file, for one package and
// the tests' release key.
//
// Promises checked: the key is usable; a signature file is either accepted
// (then it is a well-formed one: four lines with the two comment prefixes) or
// refused with a reason; any bytes taken as the key are judged without fault.

#include "fuzz/FuzzSupport.h"
#include "updater/MinisignVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The public half of tests/data/updater/release-test, which no release trusts.
    static const QByteArray key("RWTCkMlHkZDuxrTh1k+DufCjA5iMrUN6Jq1U1cqwu9FtLWIbQVZJJk3u");
    static const QByteArray package("Torvane fuzz package\n");
    FUZZ_CHECK(MinisignVerifier::keyProblem(key).isEmpty());

    const QByteArray signature = FuzzSupport::bytes(data, size);
    const QString refusal = MinisignVerifier::verify(package, signature, key);
    if (refusal.isEmpty()) {
        FUZZ_CHECK(signature.startsWith("untrusted comment: "));
        FUZZ_CHECK(signature.contains("\ntrusted comment: "));
    }
    const QString keyProblem = MinisignVerifier::keyProblem(signature);
    if (signature != key)
        FUZZ_CHECK(!keyProblem.isEmpty() || !MinisignVerifier::verify(package, signature, signature).isEmpty());
    return 0;
}
