import { createVoiceState } from '../routes/voice_sessions.js';
import { createKnowledge } from './knowledge.js';
import { createArtifactStore } from './artifacts.js';
import { createTransfers } from './transfers.js';

// Everything the service knows, in memory. Records are plain objects; the modules next to this one
// hold the rules that read and change them.
export function createState() {
  return {
    users: new Map(), // id → {id, name, email, createdAt}
    teams: new Map(), // id → {id, name, createdAt}
    memberships: new Map(), // team id → Map(user id → {role, joinedAt})
    invitations: new Map(), // id → {id, teamId, email, role, tokenDigest, expiresAt, createdAt, acceptedAt}
    projects: new Map(), // id → {id, teamId, ownerId, name, description, directory, ...}
    sessions: new Map(), // token digest → {id, userId, createdAt, expiresAt, revokedAt}
    flows: new Map(), // flow id → {id, approvalId, status, userId, createdAt, expiresAt, enrolledAt}
    approvals: new Map(), // approval id → flow id
    tickets: new Map(), // ticket digest → {sessionId, userId, teamId, expiresAt, usedAt}
    configs: new Map(), // scope key → Map(KEY → value)
    modelCatalogs: new Map(), // scope key → {providers, models, registries} (routes/model_catalog.js)
    localModels: new Map(), // scope key → {embedding, systemOne} download state (routes/local_models.js)
    localModelServers: new Map(), // scope key → {servers, failingStart} (routes/local_model_servers.js)
    webSearch: new Map(), // scope key → web search settings with the stored key (routes/web_search.js)
    webCache: { bytes: 0, files: 0, clearing: false }, // the service's web cache (routes/web_cache.js)
    directories: null, // the folders browsing finds, null for the stand-in tree (routes/directories.js)
    roadmapRuns: new Map(), // id → roadmap run with its events (store/executions.js)
    roadmapEventCursors: new Map(), // run id → the nextCursor values its next event pages report (routes/roadmaps.js)
    taskRuns: new Map(), // id → task run with its events (store/executions.js)
    taskExecutions: new Map(), // id → what an agent did for a task, with stages and slots (store/task_executions.js)
    executionQueues: new Map(), // project id → Map execution id → queued or running job (routes/queue.js)
    stats: new Map(), // project id → {usage, agents, tools, debug} report records (routes/stats.js)
    runInspections: new Map(), // run id → {debug, changes, diffs} a test gave (routes/run_inspection.js)
    reportFilename: undefined, // the report download's file name a test chose (null: no Content-Disposition)
    threads: new Map(), // id → {id, projectId, teamId, ownerId, title, metadata, createdAt, lastUpdated}
    messages: new Map(), // thread id → [message]
    researchEvents: new Map(), // thread id → [research event]
    researchSequences: new Map(), // thread id → last research event sequence
    toolCalls: new Map(), // thread id → [pending tool call]
    voice: createVoiceState(), // routes/voice_sessions.js
    liveVoice: { decisions: new Map(), answers: [], intents: [] }, // routes/live_voice.js
    knowledge: createKnowledge(), // notes, kinds, files, links and uses (store/knowledge.js)
    permissionOverrides: new Map(), // "team id|user id" → permissions set by the access fixture
    mcpViews: new Map(), // session id + tool call id → {view, html, tools, kept, calls}
    mcpViewTickets: new Map(), // ticket digest → {key, expiresAt, usedAt}
    mcpCalls: new Map(), // session id + tool call id → {running}
    artifacts: createArtifactStore(), // files MCP tools made per thread, tool and message images (store/artifacts.js)
    plans: new Map(), // project id → {specifications, milestones, tasks, notes, usageVersion} (store/plans.js)
    notifications: new Map(), // user id → [notification], newest first (store/notifications.js)
    searchEntries: [], // extra records the search finds (store/search_entries.js)
    mcp: { places: new Map(), importCandidates: [], threads: new Map() }, // MCP servers per place (routes/mcp.js), thread switches (routes/mcp_threads.js)
    jobs: new Map(), // project id → {jobs, work} of its agents' jobs (store/jobs.js)
    skills: { apps: new Map(), projects: new Map() }, // saved skills and switches (routes/skills.js)
    transfers: createTransfers(), // projects moving between services (store/transfers.js)
    identityAvailable: true,
  };
}

// The scope key of configuration and other per-scope data: the team, else the user alone.
export function scopeKey({ teamId, userId }) {
  return teamId ? `team:${teamId}` : `user:${userId}`;
}

// Whether a record owned by a team (or, without a team, by one user) is visible in a scope.
export function visibleInScope(record, scope) {
  if (record.teamId) return record.teamId === scope.teamId;
  return !scope.teamId && record.ownerId === scope.userId;
}
