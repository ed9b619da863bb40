// The order in which a name's addresses are tried: IPv6 and IPv4 take turns,
// starting with the family the resolver gave first, each family's addresses
// in the resolver's order.

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "inside.h"
#include "net.h"

namespace {

// "6a 4b": an IPv6 address and an IPv4 one, told apart by their letter
// (kept in the port, which the sort must carry along).
struct OrderCase {
    // Becomes the last part of the test's name through the suite's name generator, so it must be
    // unique in the list and hold only letters, digits or underscores.
    const char* name;
    std::string given;
    std::string tried;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a parameter
// instead of its raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Each entry takes three characters, family digit, letter and space, so "6a 4b" is read at 0 and 3
// and gives 2. The last entry has no space after it. Both arrays need room for every entry, as no
// bound is checked here.
int fill(const std::string& text, sockaddr_storage* addresses, socklen_t* lengths) {
    int count = 0;
    for (size_t i = 0; i < text.size(); i += 3) {
        std::memset(&addresses[count], 0, sizeof addresses[count]);
        // The letter is stored without htons; show() reads it back just as raw, so byte order
        // never matters.
        const auto port = static_cast<in_port_t>(text[i + 1]);
        if (text[i] == '6') {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = port;
            std::memcpy(&addresses[count], &address, sizeof address);
            lengths[count] = sizeof address;
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = port;
            std::memcpy(&addresses[count], &address, sizeof address);
            lengths[count] = sizeof address;
        }
        ++count;
    }
    return count;
}

// Turns the addresses back into the notation fill() reads, so a result compares as plain text.
std::string show(const sockaddr_storage* addresses, const socklen_t* lengths, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const bool six = addresses[i].ss_family == AF_INET6;
        // The lengths sit in an array of their own, so a sort that moved only the addresses would
        // leave an IPv6 entry with an IPv4 length.
        EXPECT_EQ(six ? sizeof(sockaddr_in6) : sizeof(sockaddr_in), lengths[i]) << "the length moved with its address";
        const in_port_t port = six ? reinterpret_cast<const sockaddr_in6*>(&addresses[i])->sin6_port
                                   : reinterpret_cast<const sockaddr_in*>(&addresses[i])->sin_port;
        text += std::string(i == 0 ? "" : " ") + (six ? '6' : '4') + static_cast<char>(port);
    }
    return text;
}

class FamilyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FamilyOrder, AlternatesFromTheResolversFirst) {
    sockaddr_storage addresses[kMaxAddresses];
    socklen_t lengths[kMaxAddresses];
    const int count = fill(GetParam().given, addresses, lengths);
    // Reorders both arrays in place; only the first count entries were ever filled.
    interleaveFamilies(addresses, lengths, count);
    EXPECT_EQ(GetParam().tried, show(addresses, lengths, count));
}

INSTANTIATE_TEST_SUITE_P(Answers, FamilyOrder,
                         ::testing::Values(OrderCase{"One", "6a", "6a"}, OrderCase{"TwoOfOneFamily", "4a 4b", "4a 4b"},
                                           OrderCase{"TwoOfEach", "6a 6b 4c 4d", "6a 4c 6b 4d"},
                                           OrderCase{"ThreeIpv6FirstOneIpv4", "6a 6b 6c 4d", "6a 4d 6b 6c"},
                                           OrderCase{"Ipv4FirstThenIpv6", "4a 4b 6c 6d 6e", "4a 6c 4b 6d 6e"},
                                           OrderCase{"ThreeWhereTheSecondOfTheFirstFamilyWaits", "6a 6b 4c",
                                                     "6a 4c 6b"},
                                           OrderCase{"AlreadyAlternating", "4a 6b 4c 6d", "4a 6b 4c 6d"},
                                           OrderCase{"TheOtherFamilyLast", "4a 4b 4c 4d 6e", "4a 6e 4b 4c 4d"}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// No clash with the parameterized suite of the same name, whose tests run under
// "Answers/FamilyOrder".
TEST(FamilyOrder, SixtyFourAddressesKeepEveryOneOnce) {
    sockaddr_storage addresses[kMaxAddresses];
    socklen_t lengths[kMaxAddresses];
    std::string given;
    for (int i = 0; i < kMaxAddresses; ++i) {
        // The labels run from '0' to 'o' for 64 addresses, all different and none a space, so a
        // lost or doubled address shows in the text.
        given += std::string(i == 0 ? "" : " ") + (i < kMaxAddresses / 4 ? '4' : '6') + static_cast<char>('0' + i);
    }
    const int count = fill(given, addresses, lengths);
    ASSERT_EQ(kMaxAddresses, count);
    interleaveFamilies(addresses, lengths, count);
    const std::string tried = show(addresses, lengths, count);
    // 16 IPv4 first: then pairs with the IPv6 ones, whose last 32 follow alone.
    std::string expected;
    for (int i = 0; i < kMaxAddresses; ++i) {
        // Even places take IPv4 0 to 15, odd ones IPv6 16 to 31: place 2 gets 1, place 3 gets 17,
        // place 31 gets 31. From 32 on, each address keeps its place. The 16 and 32 hold only
        // while kMaxAddresses is 64.
        const int pick = i < 32 ? (i % 2 == 0 ? i / 2 : 16 + i / 2) : i;
        expected += std::string(i == 0 ? "" : " ") + (pick < 16 ? '4' : '6') + static_cast<char>('0' + pick);
    }
    EXPECT_EQ(expected, tried);
}

}  // namespace
