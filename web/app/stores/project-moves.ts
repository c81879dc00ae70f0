import { defineStore } from 'pinia'
import { ref } from 'vue'
import { useServiceAuth } from '../composables/useServiceAuth'
import { stubsOf, type MoveChecks, type MoveResult, type MoveStub } from '../utils/project-moves'
import { servicePath } from '../utils/service-address'

// The requests of moving projects between services, each to the profile it concerns, and the links
// the projects moved away left on each service.

export interface MoveRequest {
  destinationApiBase: string
  destinationLabel: string
  code: string
  includeHistory: boolean
}

export interface MoveOffer {
  code: string
  expiresAt: string
}

export const useProjectMovesStore = defineStore('project-moves', () => {
  const stubs = ref<Record<string, MoveStub[]>>({})
  const auth = useServiceAuth()
  const api = (profileId: string) => auth.apiForProfile(profileId)

  async function checks(profileId: string, projectId: string): Promise<MoveChecks> {
    return api(profileId)<MoveChecks>(servicePath`/projects/${projectId}/move/checks`)
  }

  async function requestCode(profileId: string): Promise<MoveOffer> {
    return api(profileId)<MoveOffer>('/projects/transfers/offers', { method: 'POST', body: {} })
  }

  async function move(profileId: string, projectId: string, body: MoveRequest): Promise<MoveResult> {
    return api(profileId)<MoveResult>(servicePath`/projects/${projectId}/move`, { method: 'POST', body: { ...body } })
  }

  async function loadStubs(profileId: string): Promise<void> {
    stubs.value[profileId] = stubsOf(await api(profileId)('/projects/transfers/stubs'))
  }

  async function removeStub(profileId: string, stubId: string): Promise<void> {
    await api(profileId)(servicePath`/projects/transfers/stubs/${stubId}`, { method: 'DELETE' })
    stubs.value[profileId] = (stubs.value[profileId] ?? []).filter(stub => stub.id !== stubId)
  }

  return { stubs, checks, requestCode, move, loadStubs, removeStub }
})
