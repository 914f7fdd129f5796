// Everyone in the office has a first name, chosen from the character's id so that the same
// agent is called the same every time the squad is shown.

import type { Look } from '../types';
import { fnv1a } from './random';

const FEMALE = [
  'Ana', 'Beatriz', 'Camila', 'Daniela', 'Eduarda', 'Fernanda', 'Gabriela', 'Helena', 'Isabela', 'Juliana',
  'Larissa', 'Mariana', 'Natália', 'Olívia', 'Patrícia', 'Rafaela', 'Sofia', 'Tatiana', 'Valentina', 'Yasmin',
  'Alice', 'Bianca', 'Carolina', 'Débora', 'Elisa', 'Flávia', 'Giovana', 'Heloísa', 'Isadora', 'Júlia',
  'Laura', 'Manuela', 'Nicole', 'Paula', 'Renata', 'Sabrina', 'Tainá', 'Vitória', 'Amanda', 'Bruna',
  'Cecília', 'Clara', 'Elaine', 'Fabiana', 'Gisele', 'Ingrid', 'Jéssica', 'Letícia', 'Luana', 'Luíza',
  'Marina', 'Priscila', 'Raquel', 'Simone', 'Thaís', 'Vanessa', 'Aline', 'Lorena', 'Lívia', 'Carla',
] as const;

const MALE = [
  'Arthur', 'Bruno', 'Caio', 'Diego', 'Enzo', 'Felipe', 'Gabriel', 'Heitor', 'Igor', 'João',
  'Lucas', 'Mateus', 'Nicolas', 'Otávio', 'Pedro', 'Rafael', 'Samuel', 'Thiago', 'Vinícius', 'Yuri',
  'André', 'Bernardo', 'Carlos', 'Davi', 'Eduardo', 'Fábio', 'Gustavo', 'Henrique', 'Ícaro', 'Joaquim',
  'Leonardo', 'Marcelo', 'Miguel', 'Paulo', 'Ricardo', 'Sérgio', 'Tomás', 'Victor', 'Antônio', 'Benício',
  'Cauã', 'Daniel', 'Emanuel', 'Fernando', 'Guilherme', 'Hugo', 'Isaac', 'Júlio', 'Lorenzo', 'Luiz',
  'Marcos', 'Murilo', 'Renato', 'Rodrigo', 'Theo', 'Vitor', 'Alexandre', 'Leandro', 'Rogério', 'Wagner',
] as const;

export interface NameEntry {
  name: string;
  look: Look;
}

/** Female and male names alternating, so that neighbouring hashes mix the two. */
export const NAMES: readonly NameEntry[] = FEMALE.flatMap((female, i): NameEntry[] => [
  { name: female, look: 'f' },
  { name: MALE[i]!, look: 'm' },
]);

/** Hands out names for one snapshot: nobody in it shares a name with anybody else. */
export class NamePicker {
  private readonly used = new Set<string>();

  pick(id: string): NameEntry {
    const start = fnv1a(id) % NAMES.length;
    for (let i = 0; i < NAMES.length; i++) {
      const entry = NAMES[(start + i) % NAMES.length]!;
      if (!this.used.has(entry.name)) {
        this.used.add(entry.name);
        return entry;
      }
    }
    // A squad larger than the list: the start name again, numbered.
    const base = NAMES[start]!;
    for (let n = 2; ; n++) {
      const name = `${base.name} ${n}`;
      if (!this.used.has(name)) {
        this.used.add(name);
        return { name, look: base.look };
      }
    }
  }
}
