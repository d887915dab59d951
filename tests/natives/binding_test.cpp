/*
 * Runs the native binding layer from script call to C++ function and back. Small functions with
 * different parameter types are wrapped into a table, which Attach registers on a script machine,
 * and Call invokes them by name and yields the return value with the cells of by-reference
 * arguments. Entity parameters go through a FakePool, which is the lookup for its entity and check
 * while it lives, so a test creates its pools before it calls a native that should find an entity.
 * The expectations on a pool's recorded ids depend on the order of the calls before them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "natives/binding.h"
#include "support/script/loaded_script.h"

namespace {

using testing::ElementsAre;

struct Car {
  int colour = 0;
};

struct Menu {
  int rows = 0;
};

}  // namespace

template <>
struct EntityKind<Car> {
  // Keeps the low 16 bits of the cell: 65536 + 5 asks for car 5, and -1 asks for 65535.
  static constexpr ucell kIdMask = 0xFFFF;
};

template <>
struct EntityKind<Menu> {
  // Narrower than the car's mask, so 256 + 3 asks for menu 3.
  static constexpr ucell kIdMask = 0xFF;
};

namespace {

// A pool that records every id that it is asked for.
template <typename Entity, typename Check = UsualCheck>
class FakePool final : public EntityLookup<Entity, Check> {
 public:
  // Registers the pool for this entity and check pair. The destructor clears the entry, so that no
  // later test looks up an entity through a dead pool.
  FakePool() { SetEntityLookup<Entity, Check>(this); }
  ~FakePool() { SetEntityLookup<Entity, Check>(nullptr); }

  Entity* Find(ucell id) const override {
    // Recorded before the search, so ids that are not found are listed too, in the form they have
    // after masking.
    asked.push_back(id);
    const auto found = entities.find(id);
    return found == entities.end() ? nullptr : &found->second;
  }

  // Mutable because Find is const but hands out a pointer that natives write through. A map keeps
  // that pointer valid when other entities are added.
  mutable std::map<ucell, Entity> entities;
  mutable std::vector<ucell> asked;
};

bool Paint(Car& car, cell colour) {
  car.colour = colour;
  return true;
}
cell ColourOf(const Car& car) { return car.colour; }
// A pointer parameter can be null, so the function has its own answer for an id without a car; a
// reference leaves that case to the binding.
cell IsCar(Car* car) { return car ? 1 : 0; }
// Writes only after its check, so a refused car must leave the reference alone.
cell CarColour(const Car& car, Ref<cell> colour) {
  colour = car.colour;
  return 1;
}
cell AddRow(Menu& menu) { return ++menu.rows; }
// Parked cars are a check of their own, which `Car&` does not ask for.
struct Parked {};
cell ParkedColour(Checked<const Car, Parked> car) { return car->colour; }

float Half(float value) { return value / 2; }
bool Not(bool flag) { return !flag; }
cell Slot(InRange<0, 9> slot) { return slot * 10; }
constexpr float kNoAngle = -1000.0f;
float Angle(WithFloatDefault<kNoAngle> angle) { return angle; }
// With one argument, 1, the player reads as 0xFFFF and the sum is 0x10000.
cell Colour(cell colour, WithDefault<cell{0xFFFF}> player) { return colour + player; }
cell Length(std::string_view text) { return static_cast<cell>(text.size()); }
cell Echo(const std::string& text, StringRef destination, cell size) {
  return destination.Store(text, size);
}
void Place(Ref<cell> x, Ref<float> y) {
  x = 7;
  y = 2.5f;
}
// The text has eight characters and needs nine cells with its end. Store and Set differ in the
// last one, 0xE9: Store writes it as -23, Set as 233.
cell Name(StringRef destination, cell size) { return destination.Store("Bertram\xE9", size); }
cell UnsignedName(StringRef destination, cell size) {
  return destination.Set("Bertram\xE9", size) ? 1 : 0;
}
float Spread(Vector3 position, float scale) {
  return (position.x + position.y + position.z) * scale;
}
// The NativeCall parameter uses up no argument, so `first` is still the first one: for 4, 5, 6 the
// result is 3 * 100 + 4 = 304.
cell Count(const NativeCall& call, cell first) { return call.args.Count() * 100 + first; }
// One of a car's four wheels: a family's own type, read from a car id and a wheel number.
struct Wheel {
  // The number of cells that Read consumes; the parameter after a wheel starts this many cells
  // later.
  static constexpr int kCells = 2;
  static std::optional<Wheel> Read(const NativeCall& call, int number) {
    Car* const car = FindEntity<Car>(call.args[number]);
    const cell index = call.args[number + 1];
    // An empty result refuses the whole call, which then returns the native's failure value.
    if (!car || index < 0 || index > 3) return std::nullopt;
    return Wheel{car, index};
  }
  Car* car;
  cell index;
};
// Puts each part in its own decimal place: colour 3, wheel 2 and tag 7 give 327, so a misread
// argument shows in the result.
cell WheelTag(Wheel wheel, cell tag) { return wheel.car->colour * 100 + wheel.index * 10 + tag; }

// An entry without OnFailure gives 0 when a check fails. The null pair ends the table, since
// Attach passes -1 in place of a count.
const ScriptNativeEntry kTestNatives[] = {
    Native<Paint>("Paint"),
    Native<ColourOf, OnFailure<-1>>("ColourOf"),
    Native<IsCar>("IsCar"),
    Native<CarColour, OnFailure<65535>>("CarColour"),
    Native<AddRow, OnFailure<255>>("AddRow"),
    Native<ParkedColour, OnFailure<-1>>("ParkedColour"),
    Native<Half>("Half"),
    Native<Not>("Not"),
    Native<Slot, OnFailure<-2>>("Slot"),
    Native<Angle>("Angle"),
    Native<Colour>("Colour"),
    Native<Length>("Length"),
    Native<Echo>("Echo"),
    Native<Place>("Place"),
    Native<Name>("Name"),
    Native<UnsignedName>("UnsignedName"),
    Native<Spread>("Spread"),
    Native<Count>("Count"),
    Native<WheelTag, OnFailure<-1>>("WheelTag"),
    {nullptr, nullptr},
};

void Attach(ScriptMachine* machine) { vm_Register(machine, kTestNatives, -1); }

template <typename... Arguments>
NativeOutcome Call(std::string_view native, const Arguments&... arguments) {
  return CallNative(Attach, native, arguments...);
}

// The calls up to the two lists of asked ids are part of what is tested: adding or moving one
// changes the lists.
TEST(Binding, EntityIdsAreTheLowBitsOfTheCellAndAFailedCheckGivesTheFailureValue) {
  FakePool<Car> cars;
  cars.entities[5].colour = 3;
  FakePool<Menu> menus;
  menus.entities[3];

  EXPECT_EQ(Call("Paint", 65536 + 5, 9), Returned(1));
  EXPECT_EQ(cars.entities[5].colour, 9);
  EXPECT_EQ(Call("ColourOf", 5), Returned(9));
  EXPECT_EQ(Call("ColourOf", -1), Returned(-1));
  EXPECT_EQ(Call("Paint", 6, 1), Returned(0));
  EXPECT_EQ(Call("AddRow", 256 + 3), Returned(1));
  EXPECT_EQ(Call("AddRow", 4), Returned(255));
  EXPECT_THAT(cars.asked, ElementsAre(5, 5, 65535, 6));
  EXPECT_THAT(menus.asked, ElementsAre(3, 4));

  // Placed after the comparison of asked ids, since these calls add 5 and 7 to the list.
  EXPECT_EQ(Call("IsCar", 5), Returned(1));
  EXPECT_EQ(Call("IsCar", 7), Returned(0));
}

TEST(Binding, ARefusedIdLeavesEveryOtherArgumentAlone) {
  FakePool<Car> cars;
  cars.entities[1].colour = 4;
  // Cell takes the position of the argument in the call, so the reference after the car id is
  // number 1.
  EXPECT_EQ(Call("CarColour", 1, ByRef(0)).Cell(1), 4);
  const NativeOutcome refused = Call("CarColour", 2, ByRef(-5));
  EXPECT_EQ(refused.value, 65535);
  EXPECT_EQ(refused.Cell(1), -5);
}

TEST(Binding, ANativeCanAskForAnotherCheckOfTheSameKind) {
  FakePool<Car> cars;
  cars.entities[1].colour = 4;
  // Same entity, other check: both pools are registered side by side, and each native asks the one
  // that its parameter type names.
  FakePool<Car, Parked> parked;
  parked.entities[2].colour = 8;
  EXPECT_EQ(Call("ParkedColour", 65536 + 2), Returned(8));
  EXPECT_EQ(Call("ParkedColour", 1), Returned(-1));
  EXPECT_EQ(Call("ColourOf", 2), Returned(-1));
  // ColourOf asked for car 2 as well, but in the usual pool, so that id is not listed a second
  // time here.
  EXPECT_THAT(parked.asked, ElementsAre(2, 1));
}

TEST(Binding, WithoutAPoolNoIdNamesAnEntity) {
  EXPECT_EQ(Call("ColourOf", 0), Returned(-1));
  EXPECT_EQ(Call("IsCar", 0), Returned(0));
}

TEST(Binding, ValuesFloatsFlagsAndRanges) {
  EXPECT_FLOAT_EQ(Call("Half", 5.0f).Float(), 2.5f);
  EXPECT_EQ(Call("Not", 0), Returned(1));
  EXPECT_EQ(Call("Not", -7), Returned(0));
  EXPECT_EQ(Call("Slot", 9), Returned(90));
  EXPECT_EQ(Call("Slot", 10), Returned(-2));
  EXPECT_EQ(Call("Slot", -1), Returned(-2));
}

TEST(Binding, APositionTakesThreeArguments) {
  EXPECT_FLOAT_EQ(Call("Spread", 1.0f, 2.0f, 4.0f, 10.0f).Float(), 70.0f);
  // The missing scale reads as 0, which makes the product 7 * 0.
  EXPECT_FLOAT_EQ(Call("Spread", 1.0f, 2.0f, 4.0f).Float(), 0.0f);
}

TEST(Binding, ArgumentsThatAnOlderScriptDidNotPassReadAsTheirDefaults) {
  EXPECT_FLOAT_EQ(Call("Angle").Float(), -1000.0f);
  EXPECT_FLOAT_EQ(Call("Angle", 90.0f).Float(), 90.0f);
  EXPECT_EQ(Call("Colour", 1), Returned(0x10000));
  EXPECT_EQ(Call("Colour"), Returned(0xFFFF));
  EXPECT_EQ(Call("Colour", 1, 2), Returned(3));
  EXPECT_EQ(Call("Length"), Returned(0));
  EXPECT_EQ(Call("Slot"), Returned(0));
  EXPECT_EQ(Call("Count", 4, 5, 6), Returned(304));
  EXPECT_EQ(Call("Count"), Returned(0));
}

TEST(Binding, AFamilysOwnTypeReadsItsCellsAndTheNextParameterFollowsThem) {
  FakePool<Car> cars;
  cars.entities[5].colour = 3;
  EXPECT_EQ(Call("WheelTag", 5, 2, 7), Returned(327));
  // Wheel 4 is past the last index, 3; the next call has a valid wheel but no such car. Both are
  // refused in the same way.
  EXPECT_EQ(Call("WheelTag", 5, 4, 7), Returned(-1));
  EXPECT_EQ(Call("WheelTag", 6, 0, 7), Returned(-1));
  // Too few arguments read as 0, never past the count passed.
  EXPECT_EQ(Call("WheelTag", 5), Returned(300));
}

// Address 0 is a valid address: the first block of the call lies there.
TEST(Binding, AMissingReferenceIsNeverWritten) {
  const NativeOutcome both = Call("Place", ByRef(0), ByRef(0));
  EXPECT_EQ(both.Cell(0), 7);
  EXPECT_FLOAT_EQ(both.Float(1), 2.5f);
  // The second reference is missing and is skipped, while the first is still written.
  EXPECT_EQ(Call("Place", ByRef(0)).Cell(0), 7);
  EXPECT_EQ(Call("Name", OutBuffer(8, "keep")).Text(0), "keep");
  // One address is negative and the other far past the data. The native still runs, and as a void
  // function it returns 0.
  EXPECT_EQ(Call("Place", -4, 1 << 30), Returned(0));
}

TEST(Binding, StringsOfEitherFormAndStringsThatRunToTheEndOfTheData) {
  EXPECT_EQ(Call("Length", "hello"), Returned(5));
  EXPECT_EQ(Call("Length", PackedText("hello")), Returned(5));
  EXPECT_EQ(Call("Length", ""), Returned(0));
  // An address outside the data reads as the empty text.
  EXPECT_EQ(Call("Length", 1 << 30), Returned(0));
  // The array has no closing zero. The reversed block order puts it at the end of the data, so the
  // end of the data has to end the text.
  EXPECT_EQ(CallNativeWith(Attach, "Length", {CellArray({'a', 'b', 'c'})}, BlockOrder::Reversed),
            Returned(3));
  EXPECT_EQ(Call("Echo", PackedText("abc"), OutBuffer(8), 8).Text(1), "abc");
}

TEST(Binding, TextsGoBackCutToTheSizeInEitherCharacterForm) {
  // Size 5 counts the closing zero: four characters fit, and the sixth cell keeps its 'z'.
  const NativeOutcome cut = Call("Name", CellArray({'z', 'z', 'z', 'z', 'z', 'z'}), 5);
  EXPECT_EQ(cut.value, 4);
  EXPECT_THAT(cut.Cells(0), ElementsAre('B', 'e', 'r', 't', 0, 'z'));
  EXPECT_EQ(Call("Name", OutBuffer(2, "z"), 0).Cells(0), (std::vector<cell>{'z', 0}));

  EXPECT_EQ(Call("Name", OutBuffer(9), 9).Cells(0)[7], -23);
  EXPECT_EQ(Call("UnsignedName", OutBuffer(9), 9).Cells(0)[7], 0xE9);
  EXPECT_EQ(Call("UnsignedName", OutBuffer(2), 0), Returned(0));
}

TEST(Binding, ADestinationThatLeavesTheDataIsNotWrittenAtAll) {
  // The buffer has three cells and lies at the end of the data, but size 9 allows the whole text.
  // It is not shortened to what fits: the old text stays and 0 comes back.
  const NativeOutcome stored =
      CallNativeWith(Attach, "Name", {OutBuffer(3, "ab"), 9}, BlockOrder::Reversed);
  EXPECT_EQ(stored.value, 0);
  EXPECT_EQ(stored.Text(0), "ab");
  EXPECT_EQ(
      CallNativeWith(Attach, "UnsignedName", {OutBuffer(3, "ab"), 9}, BlockOrder::Reversed).Text(0),
      "ab");
}

}  // namespace
