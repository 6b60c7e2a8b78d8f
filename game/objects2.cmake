# Castles and their mana gatherers, the castle missile, world portals, spells and the spell bar, wyverns,
# and the population of each world with its director.
target_sources(gameobj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/compiler/castle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compiler/gatherer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compiler/population.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compiler/portal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compiler/spells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compiler/wyvern.cpp
)
