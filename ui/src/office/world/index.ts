// The office world: building, rooms, movement. Everything here is free of the DOM.

export * from './types';
export { STREET, tileX, tileY, slotRect, columnsFor } from './geometry';
export { FURNITURE, WALL_ITEMS } from './catalogue';
export type { FurnitureSpec, WallItemSpec } from './catalogue';
export { THEMES, FALLBACK_THEME, themeFor, chooseVariant, generateTeamRoom } from './teamroom';
export { layoutBuilding, sharedAreas } from './layout';
export type { BuildingLayout } from './layout';
export { BLOCKED, WALKABLE, SEAT } from './grid';
export { ENGINE_NAME } from './shared';
export { World, validateSnapshot, WALK_SPEED, RUN_SPEED } from './world';
export type { WorldInit } from './world';
export { PathFinder } from './pathfinding';
export { SpotRegistry, MOVE_OWNER } from './spots';
export { daylightAt, localHour, FIXED_HOUR } from './daylight';
export { lightOnLevel, lightOffLevel, lightLevel } from './lights';
export type { Actor, Behaviour, BehaviourHost, Mode, SocialHooks, Step } from './actor';
