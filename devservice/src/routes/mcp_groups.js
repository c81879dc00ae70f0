import { badRequest } from '../http/errors.js';
import { booleanField, enumField, objectField, stringField, stringListField } from '../http/validate.js';

const otherKey = 'other';
const noneKey = 'none';

function slugOf(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'group';
}

// The groups of a newly listed tool set: each tool in the group its server names, the rest in
// "Other", and "In no group" for tools agents never get. Groups already made keep their state.
export function mergeToolGroups(groups, tools) {
  const next = groups ? groups.map((group) => ({ ...group, tools: [...group.tools] })) : [];
  const ensure = (key, name, extra = {}) => {
    let group = next.find((candidate) => candidate.key === key);
    if (!group) {
      group = { key, name, tools: [], on: true, own: false, support: false, allowed: false, ...extra };
      const special = next.findIndex((candidate) => candidate.key === otherKey || candidate.key === noneKey);
      if (key === otherKey || key === noneKey || special < 0) next.push(group);
      else next.splice(special, 0, group);
    }
    return group;
  };
  const placed = new Set(next.flatMap((group) => group.tools));
  for (const tool of tools) {
    if (placed.has(tool.name)) continue;
    const group = tool.group ? ensure(slugOf(tool.group), tool.group) : ensure(otherKey, 'Other');
    group.tools.push(tool.name);
  }
  ensure(otherKey, 'Other');
  ensure(noneKey, 'In no group', { on: false });
  const known = new Set(tools.map((tool) => tool.name));
  for (const group of next) group.tools = group.tools.filter((name) => known.has(name));
  return next;
}

function groupOf(groups, key) {
  const group = groups.find((candidate) => candidate.key === key);
  if (!group) throw badRequest(`There is no group "${key}"`);
  return group;
}

function takeOut(groups, names, except) {
  for (const group of groups) {
    if (group === except || group.own) continue;
    group.tools = group.tools.filter((name) => !names.includes(name));
  }
}

function addTo(group, names) {
  for (const name of names) if (!group.tools.includes(name)) group.tools.push(name);
}

// Applies one group change to a server's groups and answers the new list.
export function changedGroups(groups, input, toolNames) {
  const change = objectField(input, 'change', { required: true });
  const type = enumField(change, 'type', ['switch', 'create', 'edit', 'delete', 'allow', 'order'], { required: true });
  const next = groups.map((group) => ({ ...group, tools: [...group.tools] }));
  const namesIn = (key) => {
    const names = stringListField(change, key, { maxItems: 5000 }) ?? [];
    const unknown = names.find((name) => !toolNames.includes(name));
    if (unknown) throw badRequest(`There is no tool "${unknown}"`);
    return names;
  };
  if (type === 'switch') {
    const group = groupOf(next, stringField(change, 'key', { required: true }));
    if (group.key === noneKey || group.support) throw badRequest('This group cannot be switched');
    group.on = booleanField(change, 'on') ?? !group.on;
  } else if (type === 'allow') {
    const group = groupOf(next, stringField(change, 'key', { required: true }));
    if (group.key === noneKey) throw badRequest('Tools in no group are never offered');
    group.allowed = booleanField(change, 'allowed') ?? false;
  } else if (type === 'create') {
    const name = stringField(change, 'name', { required: true, maxLength: 100 });
    const tools = namesIn('tools');
    if (tools.length === 0) throw badRequest('A group needs at least one tool');
    let key = `own-${slugOf(name)}`;
    while (next.some((group) => group.key === key)) key += '-1';
    next.splice(0, 0, { key, name, tools, on: true, own: true, support: false, allowed: false });
  } else if (type === 'edit') {
    const group = groupOf(next, stringField(change, 'key', { required: true }));
    group.name = stringField(change, 'name', { maxLength: 100 }) ?? group.name;
    const added = namesIn('add');
    const removed = namesIn('remove');
    if (!group.own) takeOut(next, added, group);
    addTo(group, added);
    group.tools = group.tools.filter((name) => !removed.includes(name));
    if (!group.own) addTo(groupOf(next, group.key === otherKey ? noneKey : otherKey), removed.filter((name) => !next.some((other) => !other.own && other.tools.includes(name))));
  } else if (type === 'delete') {
    const group = groupOf(next, stringField(change, 'key', { required: true }));
    if ([otherKey, noneKey].includes(group.key) || group.support) throw badRequest('This group cannot be deleted');
    next.splice(next.indexOf(group), 1);
    if (!group.own) addTo(groupOf(next, otherKey), group.tools);
  } else {
    const keys = stringListField(change, 'keys', { required: true, maxItems: 1000 });
    const sameSet = keys.length === next.length && new Set(keys).size === keys.length && next.every((group) => keys.includes(group.key));
    if (!sameSet) throw badRequest('keys must name every group once');
    return keys.map((key) => next.find((group) => group.key === key));
  }
  return next;
}
