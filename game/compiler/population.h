#pragma once
// What lives in a world besides the land: the player (created once), the stones, water sources and sinks
// that every new world receives at once, and the director that, while the game runs, places the world
// portal when the player's castle is full enough and sends wyverns at intervals.

constexpr float PORTAL_MANA = 30.0f;
constexpr int MAX_LIVE_WYVERNS = 3;
constexpr int MAX_WYVERNS_PER_WORLD = 20;
constexpr float WYVERN_INTERVAL = 5.0f;
// Steps of the water pre-simulation of a world with sources (120 s of 0.05 s).
constexpr float PRESIM_SECONDS = 120.0f;

extern float wyvern_timer;   // seconds to the next wyvern; not reset by a new world
extern int wyverns_spawned;  // by the director in this world
extern bool monsters_enabled;

// One square cell of the map.
class IWalkMapGrid {
 public:
  virtual void visitCell(float x, float z, float size) = 0;

 protected:
  ~IWalkMapGrid() = default;
};

// One point of the map.
class IWalkMapPoint {
 public:
  virtual void visitPoint(float x, float z) = 0;

 protected:
  ~IWalkMapPoint() = default;
};

// count random points of every cell, each drawn x first, then z.
class GenMapCellPoints : public IWalkMapGrid {
 public:
  GenMapCellPoints(IWalkMapPoint* target, int count) : target(target), count(count) {}
  void visitCell(float x, float z, float size) override;

  IWalkMapPoint* target;
  int count;
};

// Creates one T at each point.
template <class T>
class PlaceObject : public IWalkMapPoint {
 public:
  void visitPoint(float x, float z) override { new T(x, z); }
};

// The whole map in square cells of 2^level units, rows (z) outer; a level above 8 counts as 8, and below
// -4 as -4 (cells of 1/16 unit already make 16.7 million visits).
void walk_map(int level, IWalkMapGrid* visitor);

// cur_player at the map origin, with its spell bar. Once, at game start.
void create_player();
// Fills a freshly generated world: stones, by chance water sources and sinks, by chance water everywhere,
// and then 120 s of water simulated before the world is shown.
void populate_world();
// The director, first thing in the object pass.
void update_spawner(float dt);
// The player has a castle holding at least PORTAL_MANA.
bool portal_ready();
// Flips monsters_enabled; turning them off kills every wyvern.
void toggle_monsters();
